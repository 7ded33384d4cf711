// Frame loop of the terrain renderer on an empty scene at 1280 x 720.

#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "ViewportBenchWindow.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVulkanInstance>

#include <cstdio>
#include <memory>

namespace {

// Times startNextFrame: an ordinary frame is recorded, submitted and handed
// to Qt before it returns.
class TimedRenderer : public Vantrel3D::TerrainRenderer {
public:
    using TerrainRenderer::TerrainRenderer;
    void startNextFrame() override
    {
        QElapsedTimer clock;
        clock.start();
        TerrainRenderer::startNextFrame();
        lastNs = clock.nsecsElapsed();
    }
    qint64 lastNs = 0;
};

using BenchViewport = ViewportBench::RendererViewport<TimedRenderer>;

BenchViewport* benchWindow = nullptr;

// One frame: ask for it and spin the loop until Qt has it.
void BM_EmptySceneFrames(benchmark::State& state)
{
    if (!benchWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    for (auto _ : state) {
        if (!ViewportBench::renderOneFrame(*benchWindow)) {
            state.SkipWithError("frame did not complete");
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptySceneFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartNextFrameAndPresentCpu(benchmark::State& state)
{
    if (!benchWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    for (auto _ : state) {
        if (!ViewportBench::renderOneFrame(*benchWindow)) {
            state.SkipWithError("frame did not complete");
            break;
        }
        state.SetIterationTime(static_cast<double>(benchWindow->renderer->lastNs) / 1e9);
    }
}
BENCHMARK(BM_StartNextFrameAndPresentCpu)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return ViewportBench::runWithWindow(argc, argv, benchWindow, 20000);
}
