// One 4096 x 4096 architectural shadow render of a scene with 20,000 box
// buildings on flat terrain, on the window's device at 1280 x 720 with
// daylight on. Each iteration asks for one frame, waits until Qt has it and
// the device is idle; the first benchmark makes every frame re-render its
// slot's sun map, the second keeps the maps, so that their difference is the
// shadow render. No GPU peer here. Run under
// xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "ViewportBenchWindow.h"

#include <benchmark/benchmark.h>

#include <QVulkanDeviceFunctions>

#include <array>
#include <cstdio>
#include <memory>
#include <random>

namespace {

using ShadowMapsViewport = ViewportBench::RendererViewport<Vantrel3D::TerrainRenderer>;

ShadowMapsViewport* shadowMapsWindow = nullptr;
bool shadowMapsSceneReady = false;
constexpr int shadowMapsBuildings = 20000;

Vantrel3D::TerrainVertex shadowMapsVertex(float x, float y, float z, const std::array<float, 3>& normal,
                                          float material)
{
    Vantrel3D::TerrainVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    std::copy(normal.begin(), normal.end(), v.normal);
    v.texcoord[0] = (x + 1.0f) / 2.0f;
    v.texcoord[1] = (z + 1.0f) / 2.0f;
    v.material = material;
    v.baseColor[0] = v.baseColor[1] = v.baseColor[2] = 0.7f;
    v.morphNormal[1] = 1.0f;
    return v;
}

// Flat terrain over [-1, 1] x [-1, 1] and boxes of seeded sizes on a grid.
Vantrel3D::TerrainMesh shadowMapsScene()
{
    Vantrel3D::TerrainMesh mesh;
    mesh.revision = 77;
    const std::array<float, 3> up{0.0f, 1.0f, 0.0f};
    for (const auto& [x, z] : {std::pair{-1.0f, -1.0f}, std::pair{-1.0f, 1.0f}, std::pair{1.0f, 1.0f},
                               std::pair{-1.0f, -1.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f}})
        mesh.vertices.push_back(shadowMapsVertex(x, 0.0f, z, up, 1.0f));
    mesh.firstVectorVertex = std::uint32_t(mesh.vertices.size());
    std::mt19937 random(183);
    std::uniform_real_distribution<float> width(0.002f, 0.006f);
    std::lognormal_distribution<float> height(-4.0f, 0.6f);
    const int side = 142;
    const float cell = 1.9f / float(side);
    for (int i = 0; i < shadowMapsBuildings; ++i) {
        const float cx = -0.95f + (float(i % side) + 0.5f) * cell;
        const float cz = -0.95f + (float(i / side) + 0.5f) * cell;
        const float w = width(random);
        const float h = std::min(height(random), 0.2f);
        const auto quad = [&mesh](const std::array<std::array<float, 3>, 4>& c, const std::array<float, 3>& n) {
            for (int k : {0, 1, 2, 0, 2, 3})
                mesh.vertices.push_back(shadowMapsVertex(c[k][0], c[k][1], c[k][2], n, 2.0f));
        };
        quad({{{cx - w, h, cz - w}, {cx - w, h, cz + w}, {cx + w, h, cz + w}, {cx + w, h, cz - w}}}, up);
        quad({{{cx - w, 0, cz - w}, {cx - w, 0, cz + w}, {cx - w, h, cz + w}, {cx - w, h, cz - w}}}, {-1, 0, 0});
        quad({{{cx + w, 0, cz - w}, {cx + w, h, cz - w}, {cx + w, h, cz + w}, {cx + w, 0, cz + w}}}, {1, 0, 0});
        quad({{{cx - w, 0, cz - w}, {cx - w, h, cz - w}, {cx + w, h, cz - w}, {cx + w, 0, cz - w}}}, {0, 0, -1});
        quad({{{cx - w, 0, cz + w}, {cx + w, 0, cz + w}, {cx + w, h, cz + w}, {cx - w, h, cz + w}}}, {0, 0, 1});
    }
    mesh.buildingVertexCount = std::uint32_t(mesh.vertices.size()) - mesh.firstVectorVertex;
    QImage imagery(64, 64, QImage::Format_RGBA8888);
    imagery.fill(QColor(190, 180, 160));
    mesh.imagery = imagery;
    mesh.imageryRect = QRect(0, 0, 64, 64);
    mesh.reference = std::make_shared<Vantrel3D::SceneReference>();
    Vantrel3D::prepareVisibilityIndex(mesh, {});
    return mesh;
}

bool shadowMapsInstall(ShadowMapsViewport& window)
{
    window.display.buildingShadows = true;
    window.setProperty("vantrel.daylightExposure", 1.0f);
    if (!window.setTerrain(shadowMapsScene())) {
        std::fprintf(stderr, "the scene was refused: %s\n", qPrintable(window.memory.memoryMessage));
        return false;
    }
    const bool settled = ViewportBench::settleScene(window, [&] {
        return window.property("vantrel.shadowMapBuilds").toInt() >= window.concurrentFrameCount();
    });
    std::printf("scene: %u building vertices, uploaded %d, shadow maps %u texels, render error \"%s\"\n",
                window.scene.mesh.buildingVertexCount, int(settled),
                window.renderer->architecturalShadow.maps.empty() ? 0u
                                                                   : window.renderer->architecturalShadow.maps[0].size,
                qPrintable(window.diagnostics.renderError));
    std::fflush(stdout);
    return settled && window.diagnostics.renderError.isEmpty();
}

bool shadowMapsFrame(ShadowMapsViewport& window)
{
    const std::uint64_t target = window.diagnostics.completedFrames + 1;
    window.requestUpdate();
    if (!ViewportBench::waitFor([&] { return window.diagnostics.completedFrames >= target; }, 60000))
        return false;
    Vantrel3D::TerrainRenderer& renderer = *window.renderer;
    return renderer.deviceFunctions->vkDeviceWaitIdle(renderer.device) == VK_SUCCESS;
}

void shadowMapsRun(benchmark::State& state, bool rerender)
{
    if (!shadowMapsWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    if (!shadowMapsSceneReady) {
        shadowMapsSceneReady = shadowMapsInstall(*shadowMapsWindow);
        if (!shadowMapsSceneReady) {
            state.SkipWithError("the scene did not finish uploading");
            return;
        }
    }
    const int before = shadowMapsWindow->property("vantrel.shadowMapBuilds").toInt();
    for (auto _ : state) {
        if (rerender) {
            for (Vantrel3D::ShadowMap& map : shadowMapsWindow->renderer->architecturalShadow.maps)
                map.contentValid = false;
        }
        if (!shadowMapsFrame(*shadowMapsWindow)) {
            state.SkipWithError("frame did not complete");
            break;
        }
    }
    state.counters["shadow_renders"] = shadowMapsWindow->property("vantrel.shadowMapBuilds").toInt() - before;
}

void BM_ShadowMapsArchitecturalRender(benchmark::State& state)
{
    shadowMapsRun(state, true);
}
BENCHMARK(BM_ShadowMapsArchitecturalRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_ShadowMapsKeptMaps(benchmark::State& state)
{
    shadowMapsRun(state, false);
}
BENCHMARK(BM_ShadowMapsKeptMaps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    return ViewportBench::runWithWindow(argc, argv, shadowMapsWindow, 20000);
}
