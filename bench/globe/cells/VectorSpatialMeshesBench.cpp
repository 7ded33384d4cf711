// Splitting a 2M-vertex layer mesh into spatial chunks over 100 keys, which
// views the mesh's vertex blocks, beside copying the same vertices into one
// std::vector per key; and the resident-byte estimate of a result holding
// the mesh and its chunks.
#include "globe/vector/BudgetAdmission.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/cells/VectorSpatialMeshes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Vantrel3D::GlobeRuntime::VectorImportResult;
using Vantrel3D::GlobeRuntime::VectorRenderMesh;
using SpatialBenchVertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag>;

constexpr std::uint32_t spatialBenchFeatureVertices = 60;
constexpr std::uint32_t spatialBenchFeatures = 33'334; // 2,000,040 vertices
constexpr std::uint32_t spatialBenchKeys = 100;

const std::shared_ptr<const VectorRenderMesh>& spatialBenchMesh()
{
    static const std::shared_ptr<const VectorRenderMesh> mesh = [] {
        static const auto budget = std::make_shared<Vantrel3D::ResourceAdmissionBudget>(1ull << 30, nullptr);
        auto built = std::make_shared<VectorRenderMesh>();
        built->meshKey = QStringLiteral("layer");
        built->vertices = decltype(built->vertices)(Vantrel3D::GlobeRuntime::budgetAdmission(budget));
        std::uint32_t first = 0;
        for (std::uint32_t f = 0; f < spatialBenchFeatures; ++f) {
            for (std::uint32_t i = 0; i < spatialBenchFeatureVertices; ++i) {
                SpatialBenchVertex vertex;
                vertex.position = {static_cast<float>(first + i), 0.5f, -0.5f};
                built->vertices.appendVertex(vertex);
            }
            built->features.append({first, spatialBenchFeatureVertices, QStringLiteral("l"), QString::number(f),
                false, QStringLiteral("cell-%1").arg(f % spatialBenchKeys)});
            first += spatialBenchFeatureVertices;
        }
        built->primaryVertexCount = first;
        return built;
    }();
    return mesh;
}

void BM_SpatialSplit(benchmark::State& state)
{
    const auto& mesh = spatialBenchMesh();
    for (auto _ : state) {
        auto chunks = Vantrel3D::GlobeRuntime::vectorSpatialMeshes(mesh, 32766, QStringLiteral("i"), false);
        benchmark::DoNotOptimize(chunks.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mesh->vertices.vertexCount));
}
BENCHMARK(BM_SpatialSplit)->Unit(benchmark::kMillisecond);

// The peer: the same grouping, copying every vertex into its key's vector.
void BM_SpatialCopyPerKey(benchmark::State& state)
{
    const auto& mesh = spatialBenchMesh();
    std::vector<SpatialBenchVertex> flat;
    flat.reserve(mesh->vertices.vertexCount);
    for (std::uint64_t i = 0; i < mesh->vertices.vertexCount; ++i) {
        flat.push_back(mesh->vertices.vertexAt(i));
    }
    for (auto _ : state) {
        std::vector<std::vector<SpatialBenchVertex>> groups(spatialBenchKeys);
        for (std::uint32_t f = 0; f < spatialBenchFeatures; ++f) {
            const auto begin = flat.begin() + static_cast<std::ptrdiff_t>(f) * spatialBenchFeatureVertices;
            auto& group = groups[f % spatialBenchKeys];
            group.insert(group.end(), begin, begin + spatialBenchFeatureVertices);
        }
        benchmark::DoNotOptimize(groups.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(flat.size()));
}
BENCHMARK(BM_SpatialCopyPerKey)->Unit(benchmark::kMillisecond);

void BM_ImportResultBytes(benchmark::State& state)
{
    VectorImportResult result;
    result.mesh = std::const_pointer_cast<VectorRenderMesh>(spatialBenchMesh());
    result.baseMesh = result.mesh;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vantrel3D::GlobeRuntime::vectorImportResultBytes(result));
    }
}
BENCHMARK(BM_ImportResultBytes)->Unit(benchmark::kMicrosecond);

} // namespace
