// Memory hits, disk hits and puts of 16 KiB ranges with 5,000 entries in the folder,
// beside QNetworkDiskCache storing and finding the same bytes.
#include "cloud/access/CloudCacheEntryFile.h"
#include "cloud/access/CloudRangeCache.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

using namespace Vantrel::Cloud;

namespace {

constexpr int Entries = 5000;
constexpr int RangeBytes = 16 * 1024;

QString keyOf(int i)
{
    return QStringLiteral("range-%1").arg(i);
}

QUrl urlOf(int i)
{
    return QUrl(QStringLiteral("http://bench.invalid/object.tif?range=%1").arg(i));
}

CloudRangeResponse response()
{
    CloudRangeResponse r;
    r.data = QByteArray(RangeBytes, 'r');
    r.statusCode = 206;
    r.etag = "\"bench\"";
    return r;
}

// One folder of 5,000 entries per tier setting, filled once.
struct Folder
{
    QTemporaryDir dir;
    std::unique_ptr<CloudRangeCache> cache;

    explicit Folder(bool memory)
    {
        CloudCacheOptions o;
        o.directory = dir.path();
        o.memoryEnabled = memory;
        o.maximumDiskBytes = 4ll << 30;
        o.maximumMemoryBytes = 1ll << 30;
        // Entry files written directly: filling through put would list the folder 5,000 times.
        const CloudRangeResponse r = response();
        for (int i = 0; i < Entries; ++i) {
            QFile file(QDir(dir.path()).filePath(CloudCacheEntryFile::fileNameForKey(keyOf(i))));
            file.open(QIODevice::WriteOnly);
            CloudCacheEntryFile::write(file, QDateTime::currentMSecsSinceEpoch(), r);
        }
        cache = std::make_unique<CloudRangeCache>(o);
        CloudRangeResponse out;
        for (int i = 0; memory && i < Entries; ++i)
            cache->get(keyOf(i), out); // promote every entry: later gets are memory hits
    }
};

struct QtFolder
{
    QTemporaryDir dir;
    QNetworkDiskCache cache;

    QtFolder()
    {
        cache.setCacheDirectory(dir.path());
        cache.setMaximumCacheSize(4ll << 30);
        for (int i = 0; i < Entries; ++i)
            insert(i);
    }
    void insert(int i)
    {
        QNetworkCacheMetaData meta;
        meta.setUrl(urlOf(i));
        meta.setSaveToDisk(true);
        meta.setRawHeaders({{"ETag", "\"bench\""}});
        QIODevice* device = cache.prepare(meta);
        device->write(QByteArray(RangeBytes, 'r'));
        cache.insert(device);
    }
};

void OursMemoryHit(benchmark::State& state)
{
    static Folder folder(true);
    CloudRangeResponse out;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(folder.cache->get(keyOf(i++ % Entries), out));
    }
}

void OursDiskHit(benchmark::State& state)
{
    static Folder folder(false);
    CloudRangeResponse out;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(folder.cache->get(keyOf(i++ % Entries), out));
    }
}

void QtDiskHit(benchmark::State& state)
{
    static QtFolder folder;
    int i = 0;
    for (auto _ : state) {
        std::unique_ptr<QIODevice> device(folder.cache.data(urlOf(i++ % Entries)));
        benchmark::DoNotOptimize(device->readAll());
    }
}

void OursDiskPut(benchmark::State& state)
{
    static Folder folder(false);
    const CloudRangeResponse r = response();
    int i = 0;
    for (auto _ : state)
        folder.cache->put(keyOf(i++ % Entries), r);
}

void QtDiskPut(benchmark::State& state)
{
    static QtFolder folder;
    int i = 0;
    for (auto _ : state)
        folder.insert(i++ % Entries);
}

} // namespace

BENCHMARK(OursMemoryHit);
BENCHMARK(OursDiskHit);
BENCHMARK(QtDiskHit);
BENCHMARK(OursDiskPut)->Iterations(300);
BENCHMARK(QtDiskPut)->Iterations(300);
