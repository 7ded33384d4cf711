// Pipeline creation and a large terrain draw on the window's device.

#include "support/viewer3d/viewport/PipelineProbeRenderer.h"
#include "viewer3d/scene/TerrainVertex.h"

#include "ViewportBenchWindow.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVulkanInstance>

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Vantrel3D::Testing::PipelineProbeRenderer;

using PipelineBenchViewport = ViewportBench::RendererViewport<PipelineProbeRenderer>;

PipelineBenchViewport* pipelineWindow = nullptr;

void destroyBenchPipelines(PipelineProbeRenderer& renderer)
{
    Vantrel3D::RendererPipelines& p = renderer.pipelines;
    for (VkPipeline* pipeline : {&p.terrain, &p.imageryTile, &p.measurement, &p.modelMaterial, &p.orientedAnalysis,
                                 &p.transparentModel, &p.pointCloud, &p.boundaryInstance}) {
        if (*pipeline != VK_NULL_HANDLE)
            renderer.deviceFunctions->vkDestroyPipeline(renderer.device, *pipeline, nullptr);
        *pipeline = VK_NULL_HANDLE;
    }
    if (p.pipelineLayout != VK_NULL_HANDLE)
        renderer.deviceFunctions->vkDestroyPipelineLayout(renderer.device, p.pipelineLayout, nullptr);
    p.pipelineLayout = VK_NULL_HANDLE;
}

void BM_CreatePipelines(benchmark::State& state)
{
    if (!pipelineWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    PipelineProbeRenderer& renderer = *pipelineWindow->renderer;
    renderer.deviceFunctions->vkDeviceWaitIdle(renderer.device);
    for (auto _ : state) {
        state.PauseTiming();
        destroyBenchPipelines(renderer);
        state.ResumeTiming();
        renderer.createPipelines();
    }
    if (renderer.pipelines.terrain == VK_NULL_HANDLE)
        state.SkipWithError("no terrain pipeline");
}
BENCHMARK(BM_CreatePipelines)->Unit(benchmark::kMillisecond);

// A rolling grid terrain of whole triangles filling the view.
std::vector<Vantrel3D::TerrainVertex> benchTerrain(std::size_t vertexCount)
{
    const int cells = static_cast<int>(std::sqrt(double(vertexCount) / 6.0));
    std::vector<Vantrel3D::TerrainVertex> vertices;
    vertices.reserve(vertexCount);
    auto vertexAt = [cells](int i, int j) {
        Vantrel3D::TerrainVertex v;
        v.position[0] = -1.0f + 2.0f * float(i) / float(cells);
        v.position[2] = -1.0f + 2.0f * float(j) / float(cells);
        v.position[1] = 0.05f * std::sin(6.0f * v.position[0]) * std::cos(5.0f * v.position[2]);
        v.normal[1] = 1.0f;
        return v;
    };
    for (int j = 0; j < cells && vertices.size() + 6 <= vertexCount; ++j)
        for (int i = 0; i < cells && vertices.size() + 6 <= vertexCount; ++i) {
            const std::pair<int, int> corners[6] = {{i, j}, {i + 1, j}, {i, j + 1}, {i, j + 1}, {i + 1, j}, {i + 1, j + 1}};
            for (const auto& corner : corners)
                vertices.push_back(vertexAt(corner.first, corner.second));
        }
    while (vertices.size() + 3 <= vertexCount)
        for (int k = 0; k < 3; ++k)
            vertices.push_back(vertices[k]);
    return vertices;
}

void BM_DrawMillionVertexTerrain(benchmark::State& state)
{
    if (!pipelineWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    PipelineProbeRenderer& renderer = *pipelineWindow->renderer;
    const std::vector<Vantrel3D::TerrainVertex> vertices = benchTerrain(1'000'000);
    VkBuffer buffer = VK_NULL_HANDLE;
    Vantrel3D::Testing::PipelinePushBlock push{};
    // Scene (x, y, z) to clip (x, z, 0.5 - y / 4).
    const QMatrix4x4 view(1, 0, 0, 0, 0, 0, 1, 0, 0, -0.25f, 0, 0.5f, 0, 0, 0, 1);
    std::memcpy(push.data(), view.constData(), 64);
    push[17] = 1.0f;
    push[23] = 1.0f;
    renderer.draw = [&](PipelineProbeRenderer& r, VkCommandBuffer commands) {
        if (buffer == VK_NULL_HANDLE)
            buffer = r.hostBuffer(vertices.data(), vertices.size() * sizeof(Vantrel3D::TerrainVertex),
                                  VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
        const VkDeviceSize offset = 0;
        r.deviceFunctions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipelines.terrain);
        r.push(commands, push);
        r.deviceFunctions->vkCmdBindVertexBuffers(commands, 0, 1, &buffer, &offset);
        r.deviceFunctions->vkCmdDraw(commands, std::uint32_t(vertices.size()), 1, 0, 0);
    };
    // One frame first: the vertex buffer is filled outside the timing.
    auto renderFrame = [&] {
        const std::uint64_t target = pipelineWindow->diagnostics.completedFrames + 1;
        pipelineWindow->requestUpdate();
        const bool done =
            ViewportBench::waitFor([&] { return pipelineWindow->diagnostics.completedFrames >= target; }, 60000);
        renderer.deviceFunctions->vkDeviceWaitIdle(renderer.device);
        return done;
    };
    if (!renderFrame()) {
        state.SkipWithError("frame did not complete");
        return;
    }
    for (auto _ : state) {
        const std::uint64_t target = pipelineWindow->diagnostics.completedFrames + 1;
        pipelineWindow->requestUpdate();
        if (!ViewportBench::waitFor([&] { return pipelineWindow->diagnostics.completedFrames >= target; }, 60000)) {
            state.SkipWithError("frame did not complete");
            break;
        }
        // Frame submitted: wait for the GPU so that the draw itself is timed.
        renderer.deviceFunctions->vkDeviceWaitIdle(renderer.device);
    }
    renderer.draw = nullptr;
    state.counters["vertices"] = double(vertices.size());
    state.counters["failed"] = renderer.failed ? 1.0 : 0.0;
}
BENCHMARK(BM_DrawMillionVertexTerrain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return ViewportBench::runWithWindow(argc, argv, pipelineWindow, 60000);
}
