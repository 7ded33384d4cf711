// Counting the valid terrain triangles of a 4097 x 4097 lattice beside the
// floor: one plain pass over the same positions that only tests finiteness.
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using Vantrel3D::TerrainGrid;

namespace {

constexpr int kCountLattice = 4097;

const TerrainGrid& countLattice()
{
    static const TerrainGrid grid = [] {
        TerrainGrid built;
        built.width = kCountLattice;
        built.height = kCountLattice;
        built.renderScale = 2.0 / (kCountLattice - 1);
        built.positions.reserve(std::size_t(kCountLattice) * kCountLattice);
        std::mt19937_64 random(4097);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int r = 0; r < kCountLattice; ++r) {
            for (int c = 0; c < kCountLattice; ++c) {
                // Rolling terrain with one sample in 500 missing.
                const double h = 80.0 * std::sin(c * 0.011) * std::cos(r * 0.007) + 5.0 * unit(random);
                built.positions.push_back(
                    {double(c), -double(r), unit(random) < 0.002 ? std::numeric_limits<double>::quiet_NaN() : h});
            }
        }
        return built;
    }();
    return grid;
}

void BM_CountValidTerrainSampleIndices(benchmark::State& state)
{
    const TerrainGrid& grid = countLattice();
    for (auto _ : state) {
        const std::int64_t count =
            Vantrel3D::countValidTerrainSampleIndices(QSize(kCountLattice, kCountLattice), grid, [] {});
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kCountLattice - 1) * (kCountLattice - 1) * 2);
}

// The floor: every position read once and tested for finiteness.
void BM_FinitePositionsFloor(benchmark::State& state)
{
    const TerrainGrid& grid = countLattice();
    for (auto _ : state) {
        std::int64_t finite = 0;
        for (const auto& p : grid.positions)
            finite += std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        benchmark::DoNotOptimize(finite);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kCountLattice - 1) * (kCountLattice - 1) * 2);
}

} // namespace

BENCHMARK(BM_CountValidTerrainSampleIndices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinitePositionsFloor)->Unit(benchmark::kMillisecond);
