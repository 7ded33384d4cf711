// elevationAt over 1,000,000 seeded points on 16 resident elevation tiles
// (a 4 x 4 block at level 11 over the Alps, rolling seeded terrain with
// every sample present). Each query walks down from level 11 and answers
// from the first tile. No peer: time per query.

#include "bench/globe/renderer/RollingTerrainTiles.h"

#include "globe/renderer/VulkanRuntimeRenderer.h"
#include "globe/tiles/Terrarium.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Key = Vantrel3D::GlobeRuntime::TileKey;

using RuntimeBench::rollingTile;
constexpr int kLevel = RuntimeBench::kTerrainLevel;
constexpr int kFirstX = RuntimeBench::kTerrainFirstX;
constexpr int kFirstY = RuntimeBench::kTerrainFirstY;
constexpr int kQueries = 1000000;
constexpr double kPi = std::numbers::pi;

std::vector<Vec3> queryPoints(std::mt19937_64& random)
{
    const double n = std::ldexp(1.0, kLevel);
    std::uniform_real_distribution<double> fx(kFirstX, kFirstX + 4.0);
    std::uniform_real_distribution<double> fy(kFirstY, kFirstY + 4.0);
    std::vector<Vec3> points;
    points.reserve(kQueries);
    for (int i = 0; i < kQueries; ++i) {
        const double longitude = fx(random) / n * 2.0 * kPi - kPi;
        const double latitude = std::atan(std::sinh(kPi * (1.0 - 2.0 * fy(random) / n)));
        points.push_back(Vec3{std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude),
            std::sin(latitude)});
    }
    return points;
}

void BM_ElevationAt(benchmark::State& state)
{
    RuntimeOptions options;
    options.networkEnabled = false;
    VulkanRuntimeRenderer renderer(nullptr, options);
    std::mt19937_64 random(267);
    for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 4; ++dx) {
            ElevTile& tile = renderer.elevTilesForTesting()[Key{kLevel, kFirstX + dx, kFirstY + dy}];
            tile.state = 2;
            tile.pixels = rollingTile(random);
        }
    }
    const std::vector<Vec3> points = queryPoints(random);
    std::int64_t answered = 0;
    for (auto _ : state) {
        double sum = 0.0;
        for (const Vec3& point : points) {
            double height = 0.0;
            answered += renderer.elevationAt(point, height) ? 1 : 0;
            sum += height;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
    state.counters["answered"] = double(answered) / double(state.iterations() * kQueries);
    state.counters["seconds_per_query"] = benchmark::Counter(double(state.iterations() * kQueries),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ElevationAt)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
