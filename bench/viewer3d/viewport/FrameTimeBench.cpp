// Frame time of a fixed scene at 1280 x 720 once every upload has finished:
// a loaded 1024 x 1024 DEM with a one-colour orthophoto, 5,000 roads and
// 5,000 buildings, seen from a fixed camera. Each iteration asks for one
// frame and waits until Qt has it; the counters give the mean and the 95th
// percentile of the wall time per frame and of the CPU time of recording.
// No GPU peer here. Run under xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "ViewportBenchWindow.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

namespace {

class FrameTimeRenderer : public Vantrel3D::TerrainRenderer {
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

using FrameTimeViewport = ViewportBench::RendererViewport<FrameTimeRenderer>;

FrameTimeViewport* frameTimeWindow = nullptr;
bool frameTimeSceneReady = false;

double frameTimePercentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

// Installs the scene and renders until nothing uploads any more.
bool frameTimeInstall(FrameTimeViewport& window)
{
    Vantrel3D::Testing::SceneInstallationProject project;
    if (!project.isValid() || !project.writeCity(1024, 1024, 5000, 5000, 90, 140, 60)) {
        std::fprintf(stderr, "the project could not be written\n");
        return false;
    }
    QString error;
    std::unique_ptr<Vantrel3D::LoadedScene> loaded = project.load(error, 1024, 3ull << 30, QStringLiteral("ortophoto.tiff"));
    if (!loaded) {
        std::fprintf(stderr, "the scene did not load: %s\n", qPrintable(error));
        return false;
    }
    if (!window.setLoadedScene(std::move(loaded))) {
        std::fprintf(stderr, "the scene was refused: %s\n", qPrintable(window.memory.memoryMessage));
        return false;
    }
    const bool settled =
        ViewportBench::settleScene(window, [&] { return window.geometryUpload.retiredBufferBytes == 0; });
    std::printf("scene: %zu vertices (%u road, %u building), uploaded %d, render error \"%s\"\n",
                window.scene.mesh.vertices.size(), window.scene.mesh.roadVertexCount,
                window.scene.mesh.buildingVertexCount, int(settled), qPrintable(window.diagnostics.renderError));
    std::fflush(stdout);
    return settled && window.diagnostics.renderError.isEmpty();
}

void BM_FrameTimeFixedScene(benchmark::State& state)
{
    if (!frameTimeWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    if (!frameTimeSceneReady) {
        frameTimeSceneReady = frameTimeInstall(*frameTimeWindow);
        if (!frameTimeSceneReady) {
            state.SkipWithError("the scene did not finish uploading");
            return;
        }
    }
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!ViewportBench::renderOneFrame(*frameTimeWindow)) {
            state.SkipWithError("frame did not complete");
            break;
        }
        wallMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpuMs.push_back(double(frameTimeWindow->renderer->lastNs) / 1e6);
    }
    const auto mean = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    };
    state.counters["mean_ms"] = mean(wallMs);
    state.counters["p95_ms"] = frameTimePercentile(wallMs, 0.95);
    state.counters["cpu_mean_ms"] = mean(cpuMs);
    state.counters["cpu_p95_ms"] = frameTimePercentile(cpuMs, 0.95);
}
BENCHMARK(BM_FrameTimeFixedScene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    return ViewportBench::runWithWindow(argc, argv, frameTimeWindow, 20000);
}
