// The LOD storage report over 1M patches beside the union length of the same
// referenced ranges computed with boost::icl::interval_set.
#include "viewer3d/interop/LodStorageReport.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <benchmark/benchmark.h>

#include <boost/icl/interval_set.hpp>

#include <QJsonObject>

#include <cstdint>
#include <random>

namespace {

constexpr std::size_t lodBenchPatches = 1000000;
constexpr std::uint32_t lodBenchStoredVertices = 50000000;

// A quadtree-like patch list: spans from 1 to 256 cells, coarse ranges of a
// few hundred vertices that often overlap their neighbours, morph ranges on
// most patches, a few parents without ranges.
const Vantrel3D::TerrainMesh& lodBenchMesh()
{
    static const Vantrel3D::TerrainMesh mesh = [] {
        Vantrel3D::TerrainMesh made;
        made.lodSourceVertexBytes = std::uint64_t{lodBenchStoredVertices} * sizeof(Vantrel3D::TerrainVertex);
        made.lodNodes.resize(lodBenchPatches);
        std::mt19937_64 random(194);
        std::uniform_int_distribution<int> level(0, 8);
        std::uniform_int_distribution<std::uint32_t> start(0, lodBenchStoredVertices - 1024);
        std::uniform_int_distribution<std::uint32_t> length(1, 768);
        std::uniform_int_distribution<int> kind(0, 15);
        for (Vantrel3D::TerrainLodNode& patch : made.lodNodes) {
            const int side = 1 << level(random);
            patch.window = QRect(0, 0, side, std::max(1, side - 1));
            const int k = kind(random);
            patch.hasChildren = k < 4;
            if (k == 0)
                continue;
            patch.coarseFirst = start(random);
            patch.coarseCount = length(random);
            if (k > 3) {
                patch.morphFirst = patch.coarseFirst + patch.coarseCount / 2;
                patch.morphCount = length(random);
            }
        }
        return made;
    }();
    return mesh;
}

void BM_LodStorageReport(benchmark::State& state)
{
    const Vantrel3D::TerrainMesh& mesh = lodBenchMesh();
    for (auto _ : state) {
        const QJsonObject report = Vantrel3D::lodStorageReport(mesh);
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(lodBenchPatches));
}
BENCHMARK(BM_LodStorageReport)->Unit(benchmark::kMillisecond);

void BM_IclIntervalSetUnion(benchmark::State& state)
{
    const Vantrel3D::TerrainMesh& mesh = lodBenchMesh();
    using Interval = boost::icl::interval<std::uint64_t>;
    for (auto _ : state) {
        boost::icl::interval_set<std::uint64_t> referenced;
        for (const Vantrel3D::TerrainLodNode& patch : mesh.lodNodes) {
            if (patch.coarseCount != 0)
                referenced.add(Interval::right_open(patch.coarseFirst, std::uint64_t{patch.coarseFirst} + patch.coarseCount));
            if (patch.morphCount != 0)
                referenced.add(Interval::right_open(patch.morphFirst, std::uint64_t{patch.morphFirst} + patch.morphCount));
        }
        std::uint64_t unionLength = boost::icl::length(referenced);
        benchmark::DoNotOptimize(unionLength);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(lodBenchPatches));
}
BENCHMARK(BM_IclIntervalSetUnion)->Unit(benchmark::kMillisecond);

} // namespace
