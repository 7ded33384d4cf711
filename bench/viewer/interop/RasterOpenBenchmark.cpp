// The 2D load of a large compressed GeoTIFF stored as one strip (every row in
// one DEFLATE stream, as many older tools write) next to the load of its
// tiled form and to what gdalinfo does with the same file (open and describe
// it). The load's readability check must stay a small part of an open on
// every layout: reading far down such a strip decodes every row before it,
// and its first row reads the whole strip's bytes. gdalinfo is timed in the
// process (open, report, close) and as the program a user runs.
#include "BenchFixtures.h"
#include "viewer/interop/VantrelViewer.h"

#include <benchmark/benchmark.h>

#include <QProcess>

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <string>

namespace {

constexpr int RasterSize = 20000;

// Made once (about a minute each) and kept with the other bench fixtures.
const QString& oneStrip()
{
    static const QString path = Vantrel::Bench::deflateGeoTiff(QStringLiteral("rgb-deflate"), RasterSize, true);
    return path;
}

const QString& tiled()
{
    static const QString path = Vantrel::Bench::deflateGeoTiff(QStringLiteral("rgb-deflate"), RasterSize, false);
    return path;
}

void load(benchmark::State& state, const QString& path)
{
    if (path.isEmpty()) {
        state.SkipWithError("fixture could not be made");
        return;
    }
    const std::wstring wide = path.toStdWString();
    for (auto _ : state) {
        void* viewer = VantrelViewer_Create(800, 600);
        if (!VantrelViewer_AddLayerFileWithOptionsJson(viewer, wide.c_str(), L"{\"prepareRasterOverviews\":false}"))
            state.SkipWithError("load failed");
        state.PauseTiming();
        VantrelViewer_Destroy(viewer);
        VantrelViewer_ProcessEvents();
        state.ResumeTiming();
    }
}

void BM_RasterOpen_OneStripLoad(benchmark::State& state)
{
    load(state, oneStrip());
}

void BM_RasterOpen_TiledLoad(benchmark::State& state)
{
    load(state, tiled());
}

// gdalinfo's work on the one-strip file: open, the text report, close.
void BM_RasterOpen_OneStripGdalInfo(benchmark::State& state)
{
    if (oneStrip().isEmpty()) {
        state.SkipWithError("fixture could not be made");
        return;
    }
    GDALAllRegister();
    const QByteArray path = oneStrip().toLocal8Bit();
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpen(path.constData(), GA_ReadOnly);
        if (dataset == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        char* report = GDALInfo(dataset, nullptr);
        benchmark::DoNotOptimize(report);
        CPLFree(report);
        GDALClose(dataset);
    }
}

// The gdalinfo program on the one-strip file, its report read and dropped.
void BM_RasterOpen_OneStripGdalinfoProgram(benchmark::State& state)
{
    if (oneStrip().isEmpty()) {
        state.SkipWithError("fixture could not be made");
        return;
    }
    for (auto _ : state) {
        QProcess gdalinfo;
        gdalinfo.start(QStringLiteral("gdalinfo"), {oneStrip()});
        if (!gdalinfo.waitForFinished(-1) || gdalinfo.exitCode() != 0) {
            state.SkipWithError("gdalinfo failed");
            break;
        }
        benchmark::DoNotOptimize(gdalinfo.readAllStandardOutput());
    }
}

} // namespace

BENCHMARK(BM_RasterOpen_OneStripLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RasterOpen_TiledLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RasterOpen_OneStripGdalInfo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Wall time: the program's own time is not this process's.
BENCHMARK(BM_RasterOpen_OneStripGdalinfoProgram)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
