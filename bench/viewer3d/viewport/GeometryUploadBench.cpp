// Scene geometry upload throughput on the window's device: the resident path
// (one mapped buffer, 8 MiB steps) and the compact path (4 MiB chunk buffers,
// 1 MiB steps) of a 20-million-vertex scene under a 2 GiB geometry budget,
// beside a plain memcpy into one mapped host-coherent buffer of the same size.
// Each timed upload runs to completion without a frame budget, as the
// renderer does when it finishes. Run under xvfb-run -a env
// QT_QPA_PLATFORM=xcb.

#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "ViewportBenchWindow.h"

#include <benchmark/benchmark.h>

#include <QVulkanDeviceFunctions>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t geometryBenchBudget = 2048ull * 1024 * 1024;
constexpr std::int64_t geometryBenchVertices = 20000000;

class GeometryBenchViewport : public Vantrel3D::VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = static_cast<Vantrel3D::TerrainRenderer*>(VulkanViewport::createRenderer());
        return renderer;
    }
    Vantrel3D::TerrainRenderer* renderer = nullptr;
};

GeometryBenchViewport* geometryBenchWindow = nullptr;

std::vector<Vantrel3D::TerrainVertex> geometryBenchVerticesOf(std::size_t count)
{
    std::vector<Vantrel3D::TerrainVertex> vertices(count);
    for (std::size_t i = 0; i < count; ++i) {
        vertices[i].position[0] = float(i % 4096);
        vertices[i].position[2] = float(i / 4096);
        vertices[i].texcoord[0] = float(i) * 1e-7f;
    }
    return vertices;
}

// Installs the mesh directly: the benchmark measures the upload, not the
// admission of a scene this size.
void geometryBenchInstall(GeometryBenchViewport& window, Vantrel3D::TerrainMesh&& mesh)
{
    window.memory.geometryLimit = geometryBenchBudget;
    window.memory.combinedGpuLimit = geometryBenchBudget;
    window.scene.mesh = std::move(mesh);
    ++window.scene.revision;
}

// Frames until the previous iteration's buffers are freed.
bool geometryBenchDrain(GeometryBenchViewport& window)
{
    return ViewportBench::waitFor(
        [&window] {
            window.requestUpdate();
            return window.geometryUpload.retiredBufferBytes == 0 && !window.renderer->sceneUpload.mapped
                && !window.renderer->sceneUpload.compactUpload;
        },
        60000);
}

void geometryBenchUpload(benchmark::State& state, Vantrel3D::TerrainMesh&& mesh, bool compact)
{
    GeometryBenchViewport& window = *geometryBenchWindow;
    Vantrel3D::TerrainRenderer& renderer = *window.renderer;
    // Only the timed calls below upload; the frames in between only free
    // what the previous iteration released.
    renderer.uploadWorkOverride = [] { return false; };
    geometryBenchInstall(window, std::move(mesh));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        renderer.resetSceneGeometry();
        const bool drained = geometryBenchDrain(window);
        state.ResumeTiming();
        renderer.finishingUpload = true;
        renderer.beginSceneGeometryUpload();
        renderer.finishingUpload = false;
        state.PauseTiming();
        bytes = window.geometryUpload.uploadedBytes;
        const bool done = drained && window.diagnostics.renderError.isEmpty()
            && renderer.sceneUpload.uploadedRevision == window.scene.revision
            && renderer.sceneUpload.geometryReady == compact;
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError(qPrintable(QStringLiteral("upload failed: %1").arg(window.diagnostics.renderError)));
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
    state.counters["MiB_per_s"] = benchmark::Counter(double(bytes) / (1024.0 * 1024.0) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    // Drops the scene and its GPU copy before the next benchmark.
    renderer.resetSceneGeometry();
    geometryBenchInstall(window, Vantrel3D::TerrainMesh{});
    geometryBenchDrain(window);
    renderer.uploadWorkOverride = nullptr;
}

void BM_ResidentUpload(benchmark::State& state)
{
    if (!geometryBenchWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    Vantrel3D::TerrainMesh mesh;
    mesh.revision = 1;
    mesh.vertices = geometryBenchVerticesOf(std::size_t(state.range(0)));
    mesh.firstVectorVertex = std::uint32_t(state.range(0));
    geometryBenchUpload(state, std::move(mesh), false);
}
BENCHMARK(BM_ResidentUpload)->Arg(geometryBenchVertices)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompactUpload(benchmark::State& state)
{
    if (!geometryBenchWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    // The full-detail array is released: the terrain comes from the retained
    // fallback copy.
    const auto count = std::uint32_t(state.range(0) / 3 * 3);
    auto plan = std::make_shared<Vantrel3D::TerrainFallbackPlan>();
    plan->revision = 1;
    plan->vertexCount = count;
    plan->coveredVertices = count;
    plan->entries = {{-1, 0, count, 0}};
    Vantrel3D::TerrainMesh mesh;
    mesh.revision = 1;
    mesh.residentCount = count;
    mesh.firstVectorVertex = count;
    mesh.fallbackPlan = plan;
    mesh.fallbackVerticesPlan = plan;
    mesh.fallbackVertices =
        std::make_shared<const std::vector<Vantrel3D::TerrainVertex>>(geometryBenchVerticesOf(count));
    geometryBenchUpload(state, std::move(mesh), true);
}
BENCHMARK(BM_CompactUpload)->Arg(geometryBenchVertices)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one host-coherent buffer of the same size, made, mapped, filled
// with memcpy and freed.
void BM_MemcpyIntoMappedBuffer(benchmark::State& state)
{
    if (!geometryBenchWindow) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    QVulkanWindow& window = *geometryBenchWindow;
    QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
    const std::vector<Vantrel3D::TerrainVertex> vertices = geometryBenchVerticesOf(std::size_t(state.range(0)));
    const std::uint64_t bytes = vertices.size() * sizeof(Vantrel3D::TerrainVertex);
    for (auto _ : state) {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = bytes;
        info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
        VkMemoryRequirements needs{};
        bool ok = f->vkCreateBuffer(window.device(), &info, nullptr, &buffer) == VK_SUCCESS;
        if (ok) {
            f->vkGetBufferMemoryRequirements(window.device(), buffer, &needs);
            VkMemoryAllocateInfo allocation{};
            allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
            allocation.allocationSize = needs.size;
            const int type = Vantrel3D::hostCoherentMemoryType(window, needs.memoryTypeBits);
            allocation.memoryTypeIndex = std::uint32_t(type);
            ok = type >= 0 && f->vkAllocateMemory(window.device(), &allocation, nullptr, &memory) == VK_SUCCESS
                && f->vkBindBufferMemory(window.device(), buffer, memory, 0) == VK_SUCCESS
                && f->vkMapMemory(window.device(), memory, 0, bytes, 0, &mapped) == VK_SUCCESS;
        }
        if (ok) {
            std::memcpy(mapped, vertices.data(), bytes);
            benchmark::DoNotOptimize(mapped);
            f->vkUnmapMemory(window.device(), memory);
        }
        if (buffer != VK_NULL_HANDLE)
            f->vkDestroyBuffer(window.device(), buffer, nullptr);
        if (memory != VK_NULL_HANDLE)
            f->vkFreeMemory(window.device(), memory, nullptr);
        if (!ok) {
            state.SkipWithError("cannot make the mapped buffer");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
    state.counters["MiB_per_s"] = benchmark::Counter(double(bytes) / (1024.0 * 1024.0) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyIntoMappedBuffer)
    ->Arg(geometryBenchVertices)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return ViewportBench::runWithWindow(argc, argv, geometryBenchWindow, 20000);
}
