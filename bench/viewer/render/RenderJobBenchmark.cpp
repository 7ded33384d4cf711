// One 1920 x 1080 frame of a layer of one million small polygons (the
// shared 1M-polygon Shapefile, full extent) drawn by the render job's tile
// worker on exactly 1, 2 and 4 pool threads, against GDAL's
// GDALRasterizeLayers burning the same layer into a 1920 x 1080 MEM raster
// (single-threaded; the layer stays open between frames as the viewer's
// source does). No tile cache: every frame draws every tile. The painter
// back end, hardware acceleration off.
#include "BenchRenderHost.h"
#include "ViewerBenchData.h"
#include "ViewerFrames.h"

#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_alg.h>

#include <memory>

namespace {

using namespace Vantrel::Bench;
using Vantrel::Viewer::GisViewer;
using Vantrel::Viewer::Rendering::RenderContext;

const QSize FrameSize(1920, 1080);

BenchJobFrame& frame()
{
    static BenchJobFrame instance({millionPolygons()}, FrameSize, World);
    return instance;
}

void vantrelRenderJobTiles(benchmark::State& state)
{
    BenchJobFrame& f = frame();
    if (!f.viewer) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    const int workers = static_cast<int>(state.range(0));
    const RenderContext c = f.context();
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        if (!f.host->runTiles(c, workers)) {
            state.SkipWithError("tiles missing");
            break;
        }
    }
    state.counters["process_cpu_ms"] = (processCpuSeconds() - cpu) * 1000.0 / state.iterations();
    state.counters["tiles"] = f.host->tiles().size();
    state.counters["painted"] = paintedPixels(f.host->stitched(FrameSize), QStringLiteral("render_job_tiles"));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(vantrelRenderJobTiles)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole job body with the worker count it plans for this machine.
void vantrelRenderJobBody(benchmark::State& state)
{
    BenchJobFrame& f = frame();
    if (!f.viewer) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    const RenderContext c = f.context();
    for (auto _ : state) {
        if (!f.host->runJob(c)) {
            state.SkipWithError("job did not complete");
            break;
        }
    }
    state.counters["tiles"] = f.host->tiles().size();
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(vantrelRenderJobBody)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same frame drawn in one piece by renderToImage (renderMap on the
// calling thread; the layer pass may split its records over chunk workers).
void vantrelRenderToImage(benchmark::State& state)
{
    BenchJobFrame& f = frame();
    if (!f.viewer) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    QImage image;
    QString error;
    for (auto _ : state)
        image = f.viewer->renderToImage(FrameSize, toExtent(World), &error);
    if (image.isNull())
        state.SkipWithError(qPrintable(error));
    else
        state.counters["painted"] = paintedPixels(image, QStringLiteral("render_job_render_to_image"));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(vantrelRenderToImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void gdalRasterizeLayers(benchmark::State& state)
{
    GDALAllRegister();
    GDALDatasetH source =
        GDALOpenEx(millionPolygons().toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!source) {
        state.SkipWithError("shapefile did not open");
        return;
    }
    OGRLayerH layer = GDALDatasetGetLayer(source, 0);
    GDALDriverH memory = GDALGetDriverByName("MEM");
    const double pixel = World.width() / FrameSize.width();
    int burned = 0;
    for (auto _ : state) {
        GDALDatasetH target = GDALCreate(memory, "", FrameSize.width(), FrameSize.height(), 1, GDT_Byte, nullptr);
        double transform[6] = {World.xMin, pixel, 0.0, World.yMax, 0.0, -pixel};
        GDALSetGeoTransform(target, transform);
        int band = 1;
        double burn = 1.0;
        if (GDALRasterizeLayers(target, 1, &band, 1, &layer, nullptr, nullptr, &burn, nullptr, nullptr, nullptr)
            != CE_None) {
            state.SkipWithError("rasterize failed");
            GDALClose(target);
            break;
        }
        state.PauseTiming();
        std::vector<GByte> pixels(static_cast<size_t>(FrameSize.width()) * FrameSize.height());
        if (GDALRasterIO(GDALGetRasterBand(target, 1), GF_Read, 0, 0, FrameSize.width(), FrameSize.height(),
                         pixels.data(), FrameSize.width(), FrameSize.height(), GDT_Byte, 0, 0)
            == CE_None) {
            burned = 0;
            for (GByte value : pixels)
                burned += value ? 1 : 0;
        }
        GDALClose(target);
        state.ResumeTiming();
    }
    GDALClose(source);
    state.counters["painted"] = burned;
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(gdalRasterizeLayers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
