// 16 KiB range reads from nginx: our reader cold (network every time) and warm (cache hits),
// beside libcurl doing the same GETs with one reused easy handle and with a handle per read.
#include "cloud/access/HttpRangeReader.h"

#include "support/cloud/NginxServer.h"

#include "support/cloud/CloudTestHelpers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <curl/curl.h>

#include <memory>

using namespace Vantrel::Cloud;
using Vantrel::Cloud::Testing::memoryCache;
using Vantrel::Cloud::Testing::NginxServer;

namespace {

constexpr qint64 RangeBytes = 16 * 1024;
constexpr int Ranges = 1000;

struct Fixture
{
    NginxServer nginx;
    QUrl url;
    Fixture()
    {
        nginx.writeFile(QStringLiteral("object.bin"), QByteArray(RangeBytes * Ranges, 'o'));
        url = QUrl(QString::fromLatin1(nginx.url("/object.bin")));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}


void OursCold(benchmark::State& state)
{
    HttpRangeReader reader(memoryCache());
    CloudRangeRequest request;
    request.url = fixture().url;
    request.length = RangeBytes;
    request.useCache = false;
    int i = 0;
    for (auto _ : state) {
        request.offset = (i++ % Ranges) * RangeBytes;
        benchmark::DoNotOptimize(reader.read(request));
    }
}

void OursWarm(benchmark::State& state)
{
    HttpRangeReader reader(memoryCache());
    for (int i = 0; i < Ranges; ++i)
        reader.read(fixture().url, i * RangeBytes, RangeBytes);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.read(fixture().url, (i++ % Ranges) * RangeBytes, RangeBytes));
}

size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

void CurlCold(benchmark::State& state)
{
    CURL* curl = curl_easy_init();
    const QByteArray url = fixture().url.toEncoded();
    QByteArray body;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    int i = 0;
    for (auto _ : state) {
        const qint64 first = (i++ % Ranges) * RangeBytes;
        const QByteArray range = QByteArray::number(first) + '-' + QByteArray::number(first + RangeBytes - 1);
        curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
        body.clear();
        curl_easy_perform(curl);
        benchmark::DoNotOptimize(body);
    }
    curl_easy_cleanup(curl);
}

// A fresh easy handle, and so a fresh connection, for every read: the peer of our reader,
// whose reads share no connection state either.
void CurlPerRead(benchmark::State& state)
{
    const QByteArray url = fixture().url.toEncoded();
    QByteArray body;
    int i = 0;
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const qint64 first = (i++ % Ranges) * RangeBytes;
        const QByteArray range = QByteArray::number(first) + '-' + QByteArray::number(first + RangeBytes - 1);
        curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
        body.clear();
        curl_easy_perform(curl);
        benchmark::DoNotOptimize(body);
        curl_easy_cleanup(curl);
    }
}

} // namespace

BENCHMARK(OursCold)->Iterations(Ranges)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursWarm)->Iterations(Ranges)->Unit(benchmark::kMicrosecond);
BENCHMARK(CurlCold)->Iterations(Ranges)->Unit(benchmark::kMicrosecond);
BENCHMARK(CurlPerRead)->Iterations(Ranges)->Unit(benchmark::kMicrosecond);

