// The CPU path of one detail imagery job: a 2048 x 2048 plan of a 4096 x 4096
// window of a tiled 16384 x 16384 GeoTIFF, read through the provider session
// and the tile cache in 512-pixel read tiles. Cold: a new tile cache and, as
// the stream does, a freshly opened raster per job. Warm: every read tile is
// in the tile cache. The peer is one GDALDataset::RasterIO of the same window
// at the same size and resampling into RGBA, with the dataset opened per run
// (as the job opens it) and kept open.
#include "viewer3d/streaming/ImageryJobRunner.h"

#include "BenchFixtures.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <QImage>

using namespace Vantrel3D;

namespace {

constexpr int kJobRasterSize = 16384;
const QRect kJobWindow(4096, 4096, 4096, 4096);
const QSize kJobOutput(2048, 2048);

const QString& jobRaster()
{
    // The same file as the atlas benchmark's.
    static const QString path =
        Vantrel::Bench::rasterGeoTiff(QStringLiteral("imagery-atlas-16k"), kJobRasterSize, 1.0, false);
    return path;
}

std::shared_ptr<ImageryStreamJob> cpuJob()
{
    auto job = std::make_shared<ImageryStreamJob>();
    job->plan.source = kJobWindow;
    job->plan.output = kJobOutput;
    return job;
}

// Where the jobs' time went, in milliseconds summed over the iterations.
struct JobStages {
    double open = 0.0;
    double read = 0.0;
    double convert = 0.0;
    double assembly = 0.0;

    void report(benchmark::State& state) const
    {
        state.counters["openMs"] = benchmark::Counter(open, benchmark::Counter::kAvgIterations);
        state.counters["readMs"] = benchmark::Counter(read, benchmark::Counter::kAvgIterations);
        state.counters["convertMs"] = benchmark::Counter(convert, benchmark::Counter::kAvgIterations);
        state.counters["assemblyMs"] = benchmark::Counter(assembly, benchmark::Counter::kAvgIterations);
    }
};

// False with the job's error when the job failed.
bool runJob(const std::shared_ptr<ImageryTileCache>& cache, const std::shared_ptr<GdalImageryProviderSession>& session,
            benchmark::State& state, JobStages* stages)
{
    std::shared_ptr<ImageryStreamJob> job = cpuJob();
    std::shared_ptr<ImageryStreamJob> held = job;
    runImageryJob(job, jobRaster(), cache, 0, session, {});
    if (held->result.isNull()) {
        state.SkipWithError(held->error.toUtf8().constData());
        return false;
    }
    benchmark::DoNotOptimize(held->result.constBits());
    if (stages) {
        stages->open += held->providerOpenNs / 1e6;
        stages->read += held->sourceReadNs / 1e6;
        stages->convert += held->rgbaConvertNs / 1e6;
        stages->assembly += held->atlasAssemblyNs / 1e6;
    }
    return true;
}

void imageryJobCold(benchmark::State& state)
{
    if (jobRaster().isEmpty()) {
        state.SkipWithError("cannot make the GeoTIFF fixture");
        return;
    }
    const auto session = std::make_shared<GdalImageryProviderSession>();
    JobStages stages;
    for (auto _ : state) {
        if (!runJob(std::make_shared<ImageryTileCache>(), session, state, &stages))
            return;
    }
    stages.report(state);
}

void imageryJobWarm(benchmark::State& state)
{
    if (jobRaster().isEmpty()) {
        state.SkipWithError("cannot make the GeoTIFF fixture");
        return;
    }
    const auto session = std::make_shared<GdalImageryProviderSession>();
    const auto cache = std::make_shared<ImageryTileCache>();
    if (!runJob(cache, session, state, nullptr))
        return;
    JobStages stages;
    for (auto _ : state) {
        if (!runJob(cache, session, state, &stages))
            return;
    }
    stages.report(state);
}

// Three bands into an opaque RGBA image, averaged as the provider does for a halving.
bool readRgba(GDALDataset* dataset, QImage& image)
{
    image = QImage(kJobOutput, QImage::Format_RGBA8888);
    image.fill(Qt::white);
    int bands[3] = {1, 2, 3};
    GDALRasterIOExtraArg args;
    INIT_RASTERIO_EXTRA_ARG(args);
    args.eResampleAlg = GRIORA_Average;
    return dataset->RasterIO(GF_Read, kJobWindow.x(), kJobWindow.y(), kJobWindow.width(), kJobWindow.height(),
                             image.bits(), kJobOutput.width(), kJobOutput.height(), GDT_Byte, 3, bands, 4,
                             image.bytesPerLine(), 1, &args)
        == CE_None;
}

GDALDataset* openRaster()
{
    GDALAllRegister();
    return GDALDataset::Open(jobRaster().toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY);
}

void directRasterIoOpenedPerRun(benchmark::State& state)
{
    if (jobRaster().isEmpty()) {
        state.SkipWithError("cannot make the GeoTIFF fixture");
        return;
    }
    for (auto _ : state) {
        GDALDataset* dataset = openRaster();
        QImage image;
        const bool ok = dataset && readRgba(dataset, image);
        GDALClose(dataset);
        if (!ok) {
            state.SkipWithError("RasterIO failed");
            return;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

void directRasterIoKeptOpen(benchmark::State& state)
{
    if (jobRaster().isEmpty()) {
        state.SkipWithError("cannot make the GeoTIFF fixture");
        return;
    }
    GDALDataset* dataset = openRaster();
    for (auto _ : state) {
        QImage image;
        if (!dataset || !readRgba(dataset, image)) {
            state.SkipWithError("RasterIO failed");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    GDALClose(dataset);
}

// The provider alone: the whole window in one readWindow call, opened per run,
// to tell the provider's own cost from the job's tiling and conversion.
void providerReadWindowOpenedPerRun(benchmark::State& state)
{
    if (jobRaster().isEmpty()) {
        state.SkipWithError("cannot make the GeoTIFF fixture");
        return;
    }
    Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest request;
    request.x = kJobWindow.x();
    request.y = kJobWindow.y();
    request.width = kJobWindow.width();
    request.height = kJobWindow.height();
    request.outputWidth = kJobOutput.width();
    request.outputHeight = kJobOutput.height();
    request.overviewLevel = -2;
    for (auto _ : state) {
        Vantrel::Formats::Common::Gdal::GdalRasterProvider provider;
        provider.setMemoryTileCacheEnabled(false);
        QString error;
        if (!provider.open(jobRaster(), &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        const QImage image = provider.readWindow(request, &error);
        if (image.isNull()) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(imageryJobCold)->Unit(benchmark::kMillisecond);
BENCHMARK(imageryJobWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(directRasterIoOpenedPerRun)->Unit(benchmark::kMillisecond);
BENCHMARK(directRasterIoKeptOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(providerReadWindowOpenedPerRun)->Unit(benchmark::kMillisecond);
