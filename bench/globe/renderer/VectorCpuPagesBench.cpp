// Draped vertices appended into the renderer's CPU pages in source form,
// with the page plan, the budget check and a shared-root lease per page,
// beside the same vertices appended into one std::vector of 28-byte records
// reserved for them. Both sides run with the heap kept (no trimming, no
// mmap for the 28 MB vector): glibc's defaults would hand the one large
// vector warm memory again but give the pages' 72 KiB arrays back to the
// kernel after every iteration, which measures first-touch page faults
// rather than appends.
#include "globe/renderer/VectorCpuBudget.h"
#include "globe/renderer/VectorCpuPages.h"
#include "globe/vector/VectorMeshInstances.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Vertex = VectorCpuPages::Vertex;

constexpr int kVertices = 1'000'000;

const bool heapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest glibc takes
    return true;
}();

Vertex benchVertex(int i)
{
    Vertex vertex;
    vertex.position = {static_cast<float>(i), 0.5f, -0.5f};
    vertex.kind = i % 3 == 1 ? 3 : 2;
    vertex.offset = {1.0f, 0.0f, 0.0f};
    return vertex;
}

// The layer mesh and its draped vertices, made once.
struct BenchLayer {
    VectorCpuPages::Mesh mesh;
    std::vector<Vertex> draped;
    BenchLayer()
    {
        mesh.meshKey = QStringLiteral("bench");
        draped.reserve(kVertices);
        for (int i = 0; i < kVertices; ++i) {
            const Vertex vertex = benchVertex(i);
            mesh.vertices.appendVertex(vertex);
            Vertex moved = vertex;
            moved.position[2] += 1e-5f;
            draped.push_back(moved);
        }
    }
};

const BenchLayer& benchLayer()
{
    static const BenchLayer layer;
    return layer;
}

// Fills fresh pages of the layer each iteration through `append`.
template <class Append>
void appendIntoPages(benchmark::State& state, Append append)
{
    benchmark::DoNotOptimize(heapKept);
    const BenchLayer& layer = benchLayer();
    auto budget = std::make_shared<VectorCpuBudget>();
    budget->root = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t limit = 128ull << 20;
    for (auto _ : state) {
        VectorCpuPages pages;
        pages.configurePages(layer.mesh, true);
        append(pages, layer.draped, budget, limit);
        benchmark::DoNotOptimize(pages.pages.back()->draped.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.counters["bytes"] = double(budget->peakBytes);
}

void BM_AppendDraped_CpuPages(benchmark::State& state)
{
    appendIntoPages(state, [](VectorCpuPages& pages, const std::vector<Vertex>& draped, const auto& budget,
                               std::uint64_t limit) {
        for (const Vertex& vertex : draped) {
            pages.appendPreparedVertex(vertex, kVertices, budget, limit);
        }
    });
}
BENCHMARK(BM_AppendDraped_CpuPages)->Unit(benchmark::kMillisecond);

// The same vertices handed over as one run: whole stretches per page.
void BM_AppendDraped_CpuPagesRun(benchmark::State& state)
{
    appendIntoPages(state, [](VectorCpuPages& pages, const std::vector<Vertex>& draped, const auto& budget,
                               std::uint64_t limit) { pages.appendPreparedVertices(draped, kVertices, budget, limit); });
}
BENCHMARK(BM_AppendDraped_CpuPagesRun)->Unit(benchmark::kMillisecond);

void BM_AppendDraped_StdVector(benchmark::State& state)
{
    const BenchLayer& layer = benchLayer();
    for (auto _ : state) {
        std::vector<Vertex> vertices;
        vertices.reserve(kVertices);
        for (const Vertex& vertex : layer.draped) {
            vertices.push_back(vertex);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.counters["bytes"] = double(kVertices * sizeof(Vertex));
}
BENCHMARK(BM_AppendDraped_StdVector)->Unit(benchmark::kMillisecond);

} // namespace
