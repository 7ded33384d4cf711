// The fallback plan and its vertex copy for a 1024 x 1024 lattice's LOD
// hierarchy beside one memcpy of the same bytes. Argument: the share of leaves
// (in per mille) marked as lying under roads, which forces full detail there.
#include "viewer3d/scene/TerrainFallbackBuild.h"
#include "viewer3d/scene/TerrainMesh.h"

#include "support/viewer3d/scene/TerrainLatticeFixture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using Vantrel3D::TerrainFallbackPlan;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

constexpr int kFallbackLattice = 1024;

const TerrainMesh& fallbackBenchMesh(int perMille)
{
    static std::map<int, std::unique_ptr<TerrainMesh>> meshes;
    std::unique_ptr<TerrainMesh>& slot = meshes[perMille];
    if (!slot) {
        static const Vantrel3D::TerrainGrid grid =
            Vantrel3D::LatticeFixture::latticeGrid(kFallbackLattice, kFallbackLattice, 2.0 / (kFallbackLattice - 1));
        Vantrel3D::LatticeFixture::LatticeTerrain terrain;
        terrain.grid = grid;
        // Room for every fan and morph of the lattice, so that the plan is
        // coarse wherever no road asks for detail.
        terrain.mesh.cpuGeometryLimitBytes = 3072ull * 1024 * 1024;
        terrain.mesh.lodVertexLimitBytes = 1536ull * 1024 * 1024;
        Vantrel3D::LatticeFixture::buildLatticeTerrain(terrain);
        terrain.mesh.revision = 1;
        std::mt19937 random(1024);
        std::bernoulli_distribution flagged(perMille / 1000.0);
        for (Vantrel3D::TerrainLodNode& node : terrain.mesh.lodNodes) {
            if (!node.hasChildren && flagged(random))
                node.touchesRoads = 1;
        }
        slot = std::make_unique<TerrainMesh>(std::move(terrain.mesh));
    }
    return *slot;
}

void BM_FallbackPlanAndCopy(benchmark::State& state)
{
    const TerrainMesh& mesh = fallbackBenchMesh(int(state.range(0)));
    std::uint64_t copied = 0;
    std::uint64_t ranges = 0;
    for (auto _ : state) {
        const TerrainFallbackPlan plan = Vantrel3D::buildFallbackPlan(mesh, [] {});
        const std::vector<TerrainVertex> vertices =
            Vantrel3D::copyFallbackVertices(mesh, plan, ~std::uint64_t{0}, [] {});
        benchmark::DoNotOptimize(vertices.data());
        copied = vertices.size();
        ranges = plan.entries.size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * copied * sizeof(TerrainVertex)));
    state.counters["vertices"] = double(copied);
    state.counters["ranges"] = double(ranges);
    state.counters["nodes"] = double(mesh.lodNodes.size());
}

// The plan alone: the walk and the coverage check without the copy.
void BM_FallbackPlanOnly(benchmark::State& state)
{
    const TerrainMesh& mesh = fallbackBenchMesh(int(state.range(0)));
    for (auto _ : state) {
        const TerrainFallbackPlan plan = Vantrel3D::buildFallbackPlan(mesh, [] {});
        benchmark::DoNotOptimize(plan.entries.data());
    }
}

// The same bytes in one block, into a buffer allocated beforehand.
void BM_FallbackMemcpy(benchmark::State& state)
{
    const TerrainMesh& mesh = fallbackBenchMesh(int(state.range(0)));
    const TerrainFallbackPlan plan = Vantrel3D::buildFallbackPlan(mesh, {});
    const std::size_t bytes = plan.coveredVertices * sizeof(TerrainVertex);
    std::vector<unsigned char> target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), mesh.vertices.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

// The same bytes into a fresh allocation, as the copy must: the first touch
// of every page is paid here too.
void BM_FallbackMemcpyFresh(benchmark::State& state)
{
    const TerrainMesh& mesh = fallbackBenchMesh(int(state.range(0)));
    const TerrainFallbackPlan plan = Vantrel3D::buildFallbackPlan(mesh, {});
    const std::size_t bytes = plan.coveredVertices * sizeof(TerrainVertex);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> target(new unsigned char[bytes]);
        std::memcpy(target.get(), mesh.vertices.data(), bytes);
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

} // namespace

BENCHMARK(BM_FallbackPlanAndCopy)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FallbackPlanOnly)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FallbackMemcpy)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FallbackMemcpyFresh)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
