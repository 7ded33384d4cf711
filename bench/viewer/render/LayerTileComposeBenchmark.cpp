// A 4-layer 1920 x 1080 frame (250k points, 100k lines, 250k small polygons,
// 20k larger polygons; full extent, no labels) through the render job's plan
// path, where each layer of a tile is drawn on its own thread and the layer
// images are composed, against the same frame through renderMap (one thread,
// the whole frame: renderToImage) and against QGIS 3.22's
// QgsMapRendererParallelJob (also layers in parallel, then composed; a child
// process, its median warm frame). Warm frames: files opened, caches and
// spatial indexes ready. No tile cache on the job path.
#include "BenchRenderHost.h"
#include "QgisRenderPeer.h"
#include "ViewerBenchData.h"
#include "ViewerFrames.h"

#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "viewer/widget/GisViewer.h"
#include "viewer/render/RenderPlanning.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Vantrel::Bench;
using Vantrel::Viewer::GisViewer;
using Vantrel::Viewer::Rendering::RenderContext;

const QSize FrameSize(1920, 1080);

// Top layer first.
QStringList layerPaths()
{
    return {pointShapefile(QStringLiteral("points_250k"), 250000, World),
            lineShapefile(QStringLiteral("lines_100k"), 100000, World, 150.0),
            polygonShapefile(QStringLiteral("polygons_250k"), 250000, World, 80.0),
            polygonShapefile(QStringLiteral("polygons_20k"), 20000, World, 400.0)};
}

struct Frame : BenchJobFrame {
    QString decision;

    Frame() : BenchJobFrame(layerPaths(), FrameSize, World)
    {
        if (!viewer)
            return;
        const RenderContext c = context();
        host->runJob(c);
        const auto plan = Vantrel::Viewer::Rendering::buildRenderLayerTilePlan(
            Vantrel::Viewer::Rendering::buildRenderLayerPlanEntries(*host, c), host->createRenderTiles(c), false);
        host->shouldUseLayerParallelRendering(c, plan, &decision);
    }
};

Frame& frame()
{
    static Frame instance;
    return instance;
}

void vantrelPlanPathParallel(benchmark::State& state)
{
    Frame& f = frame();
    if (!f.viewer) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    const RenderContext c = f.context();
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        if (!f.host->runJob(c)) {
            state.SkipWithError("job did not complete");
            break;
        }
    }
    state.counters["process_cpu_ms"] = (processCpuSeconds() - cpu) * 1000.0 / state.iterations();
    state.SetLabel(f.decision.toStdString());
    state.counters["painted"] = paintedPixels(f.host->stitched(FrameSize));
}
BENCHMARK(vantrelPlanPathParallel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void vantrelRenderMap(benchmark::State& state)
{
    Frame& f = frame();
    if (!f.viewer) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    QImage image;
    QString error;
    const double cpu = processCpuSeconds();
    for (auto _ : state)
        image = f.viewer->renderToImage(FrameSize, toExtent(World), &error);
    state.counters["process_cpu_ms"] = (processCpuSeconds() - cpu) * 1000.0 / state.iterations();
    if (image.isNull())
        state.SkipWithError(qPrintable(error));
    else
        state.counters["painted"] = paintedPixels(image);
}
BENCHMARK(vantrelRenderMap)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void qgis322ParallelJob(benchmark::State& state)
{
    const QStringList paths = layerPaths();
    const QgisFrameTimes run =
        qgisFrames(QJsonArray{qgisLayer(QStringLiteral("point"), paths[0]), qgisLayer(QStringLiteral("line"), paths[1]),
                              qgisLayer(QStringLiteral("polygon"), paths[2]),
                              qgisLayer(QStringLiteral("polygon"), paths[3])},
                   World, FrameSize.width(), FrameSize.height(), 6);
    reportPeerSeconds(state, run.error, run.warm());
    state.counters["painted"] = run.painted;
}
BENCHMARK(qgis322ParallelJob)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
