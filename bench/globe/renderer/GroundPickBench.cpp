// groundAt over 10,000 seeded window points of a 1024 x 768 runtime globe
// window looking at 16 resident elevation tiles (a 4 x 4 block at level 11
// over the Alps, rolling seeded terrain, every sample present) from 20 km at
// a pitch of 0.8 rad. Each pick marches the view ray in 10 m steps between
// the resident height shells and bisects to 1 cm. No peer: time per pick,
// with the share of hits and the mean samples per pick. Run it under
// xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "bench/globe/renderer/RollingTerrainTiles.h"
#include "bench/globe/renderer/RuntimeBenchWindow.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/tiles/Terrarium.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Key = Vantrel3D::GlobeRuntime::TileKey;

constexpr int kPicks = 10000;
constexpr double kPi = std::numbers::pi;

RuntimeWindow* shownWindow = nullptr;

void BM_GroundPick(benchmark::State& state)
{
    VulkanRuntimeRenderer* renderer = RuntimeBench::rendererOf(shownWindow);
    if (renderer == nullptr || !renderer->resourcesReady()) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    std::mt19937_64 random(275);
    renderer->elevTilesForTesting().clear();
    for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 4; ++dx) {
            ElevTile& tile = renderer->elevTilesForTesting()[Key{
                RuntimeBench::kTerrainLevel, RuntimeBench::kTerrainFirstX + dx, RuntimeBench::kTerrainFirstY + dy}];
            tile.state = 2;
            tile.pixels = RuntimeBench::rollingTile(random);
            const TerrariumHeightRange range = terrariumHeightRange(tile.pixels);
            tile.minHeight = range.minimum;
            tile.maxHeight = range.maximum;
            tile.rangeValid = true;
        }
    }
    const double n = std::ldexp(1.0, RuntimeBench::kTerrainLevel);
    const double longitude = (RuntimeBench::kTerrainFirstX + 2.0) / n * 360.0 - 180.0;
    const double latitude
        = std::atan(std::sinh(kPi * (1.0 - 2.0 * (RuntimeBench::kTerrainFirstY + 2.0) / n))) * 180.0 / kPi;
    SurfaceCamera camera;
    camera.target = unitVector(longitude, latitude);
    camera.targetHeight = 1500.0;
    camera.distance = 20000.0 / 6378137.0;
    camera.pitch = 0.8;
    renderer->setCamera(camera);

    std::uniform_real_distribution<double> x(0.0, 1024.0);
    std::uniform_real_distribution<double> y(150.0, 768.0);
    std::vector<QPointF> points;
    points.reserve(kPicks);
    for (int i = 0; i < kPicks; ++i) {
        points.emplace_back(x(random), y(random));
    }
    std::uint64_t hits = 0;
    std::uint64_t samples = 0;
    std::uint64_t picks = 0;
    for (auto _ : state) {
        for (const QPointF& point : points) {
            const RuntimeRenderer::GroundPick pick = renderer->groundAt(point);
            hits += pick.hit ? 1 : 0;
            samples += pick.samples;
            benchmark::DoNotOptimize(pick.position);
        }
        picks += points.size();
    }
    state.SetItemsProcessed(std::int64_t(picks));
    state.counters["seconds_per_pick"]
        = benchmark::Counter(double(picks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["hit_share"] = picks > 0 ? double(hits) / double(picks) : 0.0;
    state.counters["samples_per_pick"] = picks > 0 ? double(samples) / double(picks) : 0.0;
}
BENCHMARK(BM_GroundPick)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    RuntimeOptions options;
    options.networkEnabled = false;
    options.atmosphereEnabled = false;
    return RuntimeBench::runWithWindow(argc, argv, options, 1024, 768, shownWindow);
}
