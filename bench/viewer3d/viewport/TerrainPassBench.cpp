// CPU time of the terrain and vector pass (hierarchy traversal, batching and
// command recording) for a loaded 1024 x 1024 scene with its level-of-detail
// hierarchy, an orthophoto, 2,000 roads and 2,000 buildings, at 20 camera
// poses around the scene. Each iteration renders one frame per pose; the
// manual time is the pass's own CPU time, and the counters give it per frame
// with the draw calls and vertices per frame. No GPU peer here. Run under
// xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "ViewportBenchWindow.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

class TerrainPassRenderer : public Vantrel3D::TerrainRenderer {
public:
    using TerrainRenderer::TerrainRenderer;
    void drawTerrainPass(VkCommandBuffer commands, int slot) override
    {
        Vantrel3D::ViewportDiagnostics& d = viewport->diagnostics;
        const std::uint64_t calls = d.frameDrawCalls;
        const std::uint64_t vertices = d.frameDrawnVertices;
        QElapsedTimer clock;
        clock.start();
        TerrainRenderer::drawTerrainPass(commands, slot);
        passNs += clock.nsecsElapsed();
        drawCalls += d.frameDrawCalls - calls;
        drawnVertices += d.frameDrawnVertices - vertices;
        ++passes;
    }
    qint64 passNs = 0;
    std::uint64_t drawCalls = 0;
    std::uint64_t drawnVertices = 0;
    std::uint64_t passes = 0;
};

using TerrainPassViewport = ViewportBench::RendererViewport<TerrainPassRenderer>;

TerrainPassViewport* terrainPassWindow = nullptr;
bool terrainPassSceneReady = false;

bool terrainPassInstall(TerrainPassViewport& window)
{
    // Kept for the whole run: the scene's demand source reads its DEM.
    static Vantrel3D::Testing::SceneInstallationProject project;
    if (!project.isValid() || !project.writeCity(1024, 1024, 2000, 2000, 90, 140, 60)) {
        std::fprintf(stderr, "the project could not be written\n");
        return false;
    }
    QString error;
    std::unique_ptr<Vantrel3D::LoadedScene> loaded =
        project.load(error, 1024, 3ull << 30, QStringLiteral("ortophoto.tiff"));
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
    std::printf("scene: %zu vertices, %zu nodes, %zu patches, uploaded %d, render error \"%s\"\n",
                Vantrel3D::terrainVertexCount(window.scene.mesh), window.scene.mesh.lodNodes.size(),
                window.scene.mesh.fallbackPlan ? window.scene.mesh.fallbackPlan->entries.size() : std::size_t(0),
                int(settled), qPrintable(window.diagnostics.renderError));
    std::fflush(stdout);
    return settled && window.diagnostics.renderError.isEmpty();
}

// Pose i of 20: around the middle at two distances and pitches.
Vantrel3D::CameraState terrainPassPose(int i)
{
    const float yaw = float(i % 10) * 36.0f;
    const bool near = i >= 10;
    return {yaw, near ? 35.0f : 60.0f, near ? 0.6f : 1.8f, near ? 0.3f : 0.0f, 0.0f, near ? -0.2f : 0.0f};
}

void BM_TerrainPassTwentyPoses(benchmark::State& state)
{
    if (!terrainPassWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    if (!terrainPassSceneReady) {
        terrainPassSceneReady = terrainPassInstall(*terrainPassWindow);
        if (!terrainPassSceneReady) {
            state.SkipWithError("the scene did not finish uploading");
            return;
        }
    }
    TerrainPassRenderer& renderer = *terrainPassWindow->renderer;
    renderer.passNs = 0;
    renderer.drawCalls = 0;
    renderer.drawnVertices = 0;
    renderer.passes = 0;
    for (auto _ : state) {
        const qint64 before = renderer.passNs;
        for (int pose = 0; pose < 20; ++pose) {
            terrainPassWindow->restoreCamera(terrainPassPose(pose));
            if (!ViewportBench::renderOneFrame(*terrainPassWindow)) {
                state.SkipWithError("frame did not complete");
                return;
            }
        }
        state.SetIterationTime(double(renderer.passNs - before) / 1e9);
    }
    const double passes = double(std::max<std::uint64_t>(renderer.passes, 1));
    state.counters["pass_cpu_ms"] = double(renderer.passNs) / 1e6 / passes;
    state.counters["draw_calls"] = double(renderer.drawCalls) / passes;
    state.counters["vertices"] = double(renderer.drawnVertices) / passes;
}
BENCHMARK(BM_TerrainPassTwentyPoses)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return ViewportBench::runWithWindow(argc, argv, terrainPassWindow, 20000);
}
