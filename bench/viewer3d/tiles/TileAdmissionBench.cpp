// admitVisibleTiles on a 10000-tile tileset for 200 camera poses, with a
// predicate that only runs the byte estimate (every tile's estimate is known,
// so no content is read): the cost of relaxation, selection and coarsening.
// No peer library makes this decision; the plain selection of the same poses
// is printed beside it for scale.
#include "viewer3d/tiles/TileAdmission.h"
#include "viewer3d/tiles/TileLodSelection.h"

#include "TileBenchQuadtree.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <stdexcept>

namespace {

using Vantrel3D::TileLodCamera;

// 3 MiB per tile: 21 tiles fit 64 MiB, while a pose selects 33 on average,
// so many poses coarsen.
constexpr std::uint64_t admissionBenchTileBytes = 3 * 1024 * 1024;
constexpr std::uint64_t admissionBenchBudget = 67108864;

void admitTiles(benchmark::State& state)
{
    const Vantrel3D::TileLodIndex& index = TileBenchQuadtree::quadtree();
    Vantrel3D::Tileset tileset;
    tileset.tiles.resize(index.nodes.size());
    Vantrel3D::TileByteEstimates estimates;
    for (std::uint64_t t = 0; t < index.nodes.size(); ++t)
        estimates.emplace(t, admissionBenchTileBytes);
    const std::vector<TileLodCamera> cameras = TileBenchQuadtree::poses(200);
    const std::atomic<bool> cancel{false};
    std::size_t pose = 0;
    std::size_t limited = 0;
    std::size_t predicateCalls = 0;
    for (auto _ : state) {
        TileLodCamera camera = cameras[pose++ % cameras.size()];
        const bool wasLimited = Vantrel3D::admitVisibleTiles(
            index, camera, cancel, [&](const std::vector<std::uint64_t>& selection) {
                ++predicateCalls;
                return Vantrel3D::estimateTileBatchFits(estimates, tileset, selection, nullptr, nullptr, cancel,
                                                        admissionBenchBudget);
            });
        limited += wasLimited ? 1 : 0;
    }
    state.counters["limitedShare"] = double(limited) / double(state.iterations());
    state.counters["predicateCallsPerAdmission"] = double(predicateCalls) / double(state.iterations());
}

void selectOnly(benchmark::State& state)
{
    const std::vector<TileLodCamera> cameras = TileBenchQuadtree::poses(200);
    const std::atomic<bool> cancel{false};
    std::size_t pose = 0;
    for (auto _ : state) {
        const auto selection =
            Vantrel3D::selectTileLod(TileBenchQuadtree::quadtree(), cameras[pose++ % cameras.size()], cancel, 256);
        benchmark::DoNotOptimize(selection.tiles.data());
    }
}

} // namespace

BENCHMARK(admitTiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(selectOnly)->Unit(benchmark::kMicrosecond);
