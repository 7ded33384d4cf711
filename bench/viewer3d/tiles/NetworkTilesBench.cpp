// 200 fetches of 256 KiB bodies from the loopback server through NetworkTiles
// against a bare QNetworkAccessManager loop; and PersistentTileCache::get of
// 1 MiB entries against QFile::readAll + SHA-256 of the same files.
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/PersistentTileCache.h"

#include "LoopbackHttpServer.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

using namespace Vantrel3D;

namespace {

const QByteArray& body()
{
    static const QByteArray bytes(256 * 1024, 'x');
    return bytes;
}

LoopbackHttpServer& server()
{
    // Never destroyed: at exit the Qt application is gone and its thread could not be stopped.
    static LoopbackHttpServer* s = new LoopbackHttpServer([](const QByteArray&, const QByteArray&, QTcpSocket& socket) {
        LoopbackHttpServer::reply(socket, 200, body());
        return true;
    });
    return *s;
}

void fetchWithNetworkTiles(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    int round = 0;
    for (auto _ : state) {
        auto cache = std::make_unique<QTemporaryDir>();
        auto tiles = std::make_unique<NetworkTiles>(30000, false, cache->path());
        for (int i = 0; i < 200; ++i)
            benchmark::DoNotOptimize(
                tiles->resource(server().url(QStringLiteral("/t/%1/%2").arg(round).arg(i)), cancel, 1 << 20).size());
        ++round;
        // Removing the folders is the benchmark's clean-up, not part of fetching.
        state.PauseTiming();
        tiles.reset();
        cache.reset();
        state.ResumeTiming();
    }
}

// One plain GET through `manager`, waited for in a nested loop; the body's size.
qsizetype bareGet(QNetworkAccessManager& manager, const QString& path)
{
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server().url(path))));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->readAll().size();
}

void fetchWithBareManager(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        QNetworkAccessManager manager;
        for (int i = 0; i < 200; ++i)
            benchmark::DoNotOptimize(bareGet(manager, QStringLiteral("/b/%1/%2").arg(round).arg(i)));
        ++round;
    }
}

// The bare loop with a fresh manager per request, as every fetch attempt makes
// one: the floor that the manager's start-up sets under NetworkTiles.
void fetchWithManagerPerRequest(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            QNetworkAccessManager manager;
            benchmark::DoNotOptimize(bareGet(manager, QStringLiteral("/m/%1/%2").arg(round).arg(i)));
        }
        ++round;
    }
}

// 200 puts of the fetch bodies into a fresh cache folder: the cache's share of a fetch.
void cachePut(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto folder = std::make_unique<QTemporaryDir>();
        const PersistentTileCache cache(folder->path());
        for (int i = 0; i < 200; ++i) {
            const QUrl url(QStringLiteral("https://tiles.example.com/p/%1.glb").arg(i));
            cache.put(url, {body(), url}, cancel);
        }
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
}

struct CacheFixture {
    QTemporaryDir folder;
    PersistentTileCache cache{folder.path(), 1LL << 30, 4096};
    std::vector<QUrl> urls;
    CacheFixture()
    {
        const std::atomic<bool> cancel{false};
        const QByteArray payload(1 << 20, 'p');
        for (int i = 0; i < 16; ++i) {
            urls.emplace_back(QStringLiteral("https://tiles.example.com/%1.glb").arg(i));
            cache.put(urls.back(), {payload, urls.back()}, cancel);
        }
    }
};

CacheFixture& cacheFixture()
{
    static CacheFixture f;
    return f;
}

void cacheGet(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    CacheFixture& f = cacheFixture();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.cache.get(f.urls[i++ % f.urls.size()], 1 << 21, cancel)->payload.size());
}

void readAllAndHash(benchmark::State& state)
{
    CacheFixture& f = cacheFixture();
    std::size_t i = 0;
    for (auto _ : state) {
        QFile file(f.cache.entryPath(f.urls[i++ % f.urls.size()]));
        (void)file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).size());
    }
}

} // namespace

BENCHMARK(fetchWithNetworkTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(fetchWithBareManager)->Unit(benchmark::kMillisecond);
BENCHMARK(fetchWithManagerPerRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(cachePut)->Unit(benchmark::kMillisecond);
BENCHMARK(cacheGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(readAllAndHash)->Unit(benchmark::kMicrosecond);
