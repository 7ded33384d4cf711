// 100,002 vertices of line capsules (16,667 segments in 33 pages) made
// resident through overlay residency, a frame allowance at a time, against
// one memcpy of the same capsule bytes into a single host-visible buffer.

#include "bench/globe/renderer/RuntimeBenchWindow.h"

#include "globe/vector/VectorMeshInstances.h"
#include "globe/renderer/VectorCpuBudget.h"

#include <cstring>
#include <random>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// What a new frame does to the upload allowance, without recording one.
struct VulkanRuntimeRendererVectorAccess {
    static void newFrameAllowance(VulkanRuntimeRenderer& r) { r.m_vectorUploadsThisFrame = 0; }
};

} // namespace Vantrel3D::GlobeRuntime

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Vantrel3D::SegmentRecord;
using Vertex = VectorCpuPages::Vertex;

constexpr std::uint64_t kSegments = 16667;

RuntimeWindow* shownWindow = nullptr;

// A seeded random walk of short segments near the origin.
std::vector<SegmentRecord> segments()
{
    std::mt19937 random(269);
    std::normal_distribution<float> step(0.0f, 2e-6f);
    std::vector<SegmentRecord> result(kSegments);
    std::array<float, 3> at{};
    for (SegmentRecord& s : result) {
        s.start.position = at;
        for (float& c : at) {
            c += step(random);
        }
        s.end.position = at;
        s.start.kind = 5;
        s.end.kind = 6;
        for (std::size_t k = 0; k < 3; ++k) {
            s.start.offset[k] = s.end.position[k] - s.start.position[k];
            s.end.offset[k] = -s.start.offset[k];
        }
    }
    return result;
}

struct Layer {
    std::shared_ptr<GlobeVectorMesh> mesh = std::make_shared<GlobeVectorMesh>();
    VectorCpuPages pages;
};

// Capsule pages as the layer update leaves them: compact pages over a
// sealed segment array.
Layer capsuleLayer(const std::vector<SegmentRecord>& records)
{
    Layer layer;
    GlobeVectorMesh& mesh = *layer.mesh;
    mesh.meshKey = QStringLiteral("bench");
    for (const SegmentRecord& s : records) {
        for (std::size_t c = 0; c < 6; ++c) {
            mesh.vertices.appendVertex(s.corner(c));
        }
    }
    mesh.vertices.compact({}, 0, mesh.vertices.chunks.size());
    layer.pages.configurePages(mesh, true);
    const auto budget = std::make_shared<VectorCpuBudget>();
    const std::uint64_t count = mesh.vertices.vertexCount;
    for (std::uint64_t i = 0; i < count; ++i) {
        layer.pages.appendPreparedVertex(mesh.vertices.vertexAt(i), count, budget, ~std::uint64_t(0));
    }
    return layer;
}

void BM_OverlayResidencyUpload(benchmark::State& state)
{
    VulkanRuntimeRenderer* renderer = RuntimeBench::rendererOf(shownWindow);
    if (renderer == nullptr) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    const Layer layer = capsuleLayer(segments());
    // A resident page keeps the pool block alive, as pages of a shown layer do.
    VulkanRuntimeRenderer::Buffer resident
        = renderer->createBuffer(3072 * 28, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, true, false);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        VulkanRuntimeRenderer::OverlayStorage storage;
        storage.pages = layer.pages; // pages are shared, never copied
        bool deferred = true;
        while (deferred) {
            deferred = false;
            Vantrel3D::GlobeRuntime::VulkanRuntimeRendererVectorAccess::newFrameAllowance(*renderer);
            renderer->prepareOverlayResidency(storage, *layer.mesh, nullptr, true, deferred);
            ++frames;
        }
        state.PauseTiming();
        // Never drawn, so no frame in flight reads them.
        for (VulkanRuntimeRenderer::Buffer& buffer : storage.buffers) {
            renderer->destroyBuffer(buffer);
        }
        state.ResumeTiming();
    }
    renderer->destroyBuffer(resident);
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kSegments * sizeof(SegmentRecord)));
}
BENCHMARK(BM_OverlayResidencyUpload)->Unit(benchmark::kMillisecond);

void BM_SingleBufferMemcpy(benchmark::State& state)
{
    VulkanRuntimeRenderer* renderer = RuntimeBench::rendererOf(shownWindow);
    if (renderer == nullptr) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    const std::vector<SegmentRecord> records = segments();
    const std::uint64_t bytes = records.size() * sizeof(SegmentRecord);
    VulkanRuntimeRenderer::Buffer buffer
        = renderer->createBuffer(bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, false, false);
    for (auto _ : state) {
        std::memcpy(buffer.mapped, records.data(), bytes);
        benchmark::ClobberMemory();
    }
    renderer->destroyBuffer(buffer);
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_SingleBufferMemcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    RuntimeOptions options;
    options.networkEnabled = false;
    return RuntimeBench::runWithWindow(argc, argv, options, 320, 240, shownWindow);
}
