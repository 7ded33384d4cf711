#pragma once

// The 341 tiles of zooms 0-4 and the GDAL side of the imagery benchmarks: one
// RasterIO of each tile's window, which GDAL serves from the matching overview.
#include "support/viewer3d/imagery/ImageryTestServer.h"
#include "viewer3d/tiles/NetworkTiles.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cpl_conv.h>
#include <gdal.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

namespace ImageryBench {

inline constexpr int maxZoom = 4;

inline void forEachTile(const std::function<void(int z, int x, int y)>& visit)
{
    for (int z = 0; z <= maxZoom; ++z) {
        for (int y = 0; y < (1 << z); ++y) {
            for (int x = 0; x < (1 << z); ++x)
                visit(z, x, y);
        }
    }
}

// Loads every tile through a source's load with a fresh fetcher on `cacheRoot`.
template <class Source>
long long loadTiles(const Source& source, const QString& cacheRoot)
{
    const std::atomic<bool> notCancelled{false};
    Vantrel3D::NetworkTiles tiles(30000, false, cacheRoot);
    long long sum = 0;
    forEachTile([&](int z, int x, int y) { sum += source.load(tiles, z, x, y, notCancelled).constBits()[0]; });
    return sum;
}

// Reads every tile of a dataset whose full resolution is zoom 4 (4096 pixels).
inline long long readTilesWithGdal(GDALDatasetH dataset)
{
    if (dataset == nullptr || GDALGetRasterXSize(dataset) != (256 << maxZoom) || GDALGetRasterCount(dataset) < 3)
        throw std::runtime_error("GDAL peer dataset is not the 4096-pixel pyramid");
    std::vector<unsigned char> pixels(256 * 256 * 4);
    int bands[4] = {1, 2, 3, 4};
    const int bandCount = GDALGetRasterCount(dataset) >= 4 ? 4 : 3;
    long long sum = 0;
    forEachTile([&](int z, int x, int y) {
        const int span = 256 << (maxZoom - z);
        if (GDALDatasetRasterIO(dataset, GF_Read, x * span, y * span, span, span, pixels.data(), 256, 256, GDT_Byte,
                                bandCount, bands, 4, 256 * 4, 1)
            != CE_None)
            throw std::runtime_error(CPLGetLastErrorMsg());
        sum += pixels[0];
    });
    return sum;
}

using Round = std::function<long long(ImageryTest::ImageryServer&)>;

// Runs "<name>Vantrel" and "<name>Gdal" against one loopback server, after an
// untimed round of each: the server draws and encodes each tile only once, so
// the timed rounds hold serving and fetching alone.
inline int runSideBySide(int argc, char** argv, const std::string& name, const Round& ours, const Round& gdal,
                         const std::function<void(ImageryTest::ImageryServer&)>& prepare = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    GDALAllRegister();
    // GDAL's own tile cache would serve later rounds from disk.
    CPLSetConfigOption("GDAL_ENABLE_WMS_CACHE", "NO");
    ImageryTest::ImageryServer server;
    if (prepare)
        prepare(server);
    benchmark::Initialize(&argc, argv);
    ours(server);
    gdal(server);
    for (const auto& [side, round] : {std::pair{"Vantrel", ours}, std::pair{"Gdal", gdal}}) {
        benchmark::RegisterBenchmark((name + side).c_str(),
                                     [&server, round = round](benchmark::State& state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(round(server));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace ImageryBench
