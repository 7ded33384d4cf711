// A 16x16 block of zoom-8 tiles from a loopback server: the download pool
// (cold, and again with a warm disk cache) against GDAL's WMS driver (TMS
// service, <Cache> folder, 8 connections) reading the same block through
// GDALOpen of the <GDAL_WMS> XML + RasterIO.
#include "BenchLoopbackServer.h"

#include "formats/web/xyz/XyzTileProvider.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <vector>

using Vantrel::Formats::Raster::Xyz::XyzTileProvider;
using Vantrel::Formats::Web::Testing::LoopbackHttpServer;

namespace {

constexpr int Zoom = 8;
constexpr int Block = 16;

void fetchBlock(const XyzTileProvider& provider)
{
    std::atomic<int> ready{0};
    for (int x = 0; x < Block; ++x)
        for (int y = 0; y < Block; ++y)
            provider.requestTile(Zoom, x, y, [&ready] { ++ready; }, 0, 0);
    XyzTileProvider::waitForTileDownloads();
    if (ready.load() != Block * Block)
        std::abort();
}

void BM_XyzPoolCold(benchmark::State& state)
{
    LoopbackHttpServer& s = benchLoopbackServer();
    const int before = s.requestCount();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        XyzTileProvider provider(s.baseUrl() + QStringLiteral("/xyz/{z}/{x}/{y}.png"));
        provider.setCacheDirectory(dir.path());
        provider.setLocalCacheEnabled(true);
        state.ResumeTiming();
        fetchBlock(provider);
    }
    state.counters["requests"] = double(s.requestCount() - before) / double(state.iterations());
}

void BM_XyzPoolWarmDisk(benchmark::State& state)
{
    LoopbackHttpServer& s = benchLoopbackServer();
    QTemporaryDir dir;
    {
        XyzTileProvider warm(s.baseUrl() + QStringLiteral("/xyz/{z}/{x}/{y}.png"));
        warm.setCacheDirectory(dir.path());
        warm.setLocalCacheEnabled(true);
        fetchBlock(warm);
    }
    const int before = s.requestCount();
    for (auto _ : state) {
        XyzTileProvider provider(s.baseUrl() + QStringLiteral("/xyz/{z}/{x}/{y}.png"));
        provider.setCacheDirectory(dir.path());
        provider.setLocalCacheEnabled(true);
        fetchBlock(provider);
    }
    state.counters["requests"] = double(s.requestCount() - before) / double(state.iterations());
}

QByteArray gdalWmsXml(const QString& baseUrl, const QString& cacheDir)
{
    return QStringLiteral(
               "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>%1/xyz/${z}/${x}/${y}.png</ServerUrl></Service>"
               "<DataWindow><UpperLeftX>-20037508.34</UpperLeftX><UpperLeftY>20037508.34</UpperLeftY>"
               "<LowerRightX>20037508.34</LowerRightX><LowerRightY>-20037508.34</LowerRightY>"
               "<TileLevel>%2</TileLevel><TileCountX>1</TileCountX><TileCountY>1</TileCountY>"
               "<YOrigin>top</YOrigin></DataWindow><Projection>EPSG:3857</Projection>"
               "<BlockSizeX>256</BlockSizeX><BlockSizeY>256</BlockSizeY><BandsCount>3</BandsCount>"
               "<MaxConnections>8</MaxConnections><Cache><Path>%3</Path></Cache></GDAL_WMS>")
        .arg(baseUrl)
        .arg(Zoom)
        .arg(cacheDir)
        .toUtf8();
}

void BM_GdalWmsCold(benchmark::State& state)
{
    LoopbackHttpServer& s = benchLoopbackServer();
    GDALAllRegister();
    std::vector<unsigned char> pixels(size_t(Block * 256) * (Block * 256) * 3);
    const int before = s.requestCount();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QByteArray xml = gdalWmsXml(s.baseUrl(), dir.path());
        state.ResumeTiming();
        GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(xml.constData(), GA_ReadOnly));
        if (!ds) {
            state.SkipWithError("GDAL WMS open failed");
            break;
        }
        const CPLErr err = ds->RasterIO(GF_Read, 0, 0, Block * 256, Block * 256, pixels.data(), Block * 256, Block * 256,
                                        GDT_Byte, 3, nullptr, 3, Block * 256 * 3, 1, nullptr);
        GDALClose(ds);
        if (err != CE_None)
            state.SkipWithError("GDAL WMS read failed");
    }
    state.counters["requests"] = double(s.requestCount() - before) / double(state.iterations());
}

BENCHMARK(BM_XyzPoolCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XyzPoolWarmDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalWmsCold)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
