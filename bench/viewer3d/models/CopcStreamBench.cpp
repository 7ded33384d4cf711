// One COPC stream worker load (read 256 nodes sampled to 250,000 points, then
// place them in a scene) of a 5-million-point file, against readLasPoints
// alone on the same selection: the ratio is the placement overhead of a load.
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/LasPointReading.h"
#include "viewer3d/models/PointCloudPlacing.h"

#include "support/LasTestWriter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr std::uint64_t copcBenchTotal = 5000000;
constexpr std::uint32_t copcBenchNodePoints = 7800;
constexpr std::uint32_t copcBenchSamples = 250000;
constexpr std::size_t copcBenchSelected = 256;

struct CopcBenchFixture {
    QTemporaryDir dir;
    QString path;
    std::vector<std::uint64_t> selection;
};

// Levels 0 to 3 full, the rest on level 4; every node 7,800 points but the
// last, so that 256 nodes stay under the 2-million-point selection budget.
const CopcBenchFixture& copcBenchFixture()
{
    static CopcBenchFixture fixture = [] {
        CopcBenchFixture f;
        f.path = f.dir.filePath(QStringLiteral("five-million.copc.laz"));
        std::vector<VantrelTest::CopcTestNode> nodes;
        std::uint64_t left = copcBenchTotal;
        for (std::int32_t level = 0; left > 0; ++level) {
            const std::int32_t side = 1 << level;
            for (std::int32_t i = 0; i < side * side * side && left > 0; ++i) {
                const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, copcBenchNodePoints));
                nodes.push_back({level, i % side, (i / side) % side, i / (side * side), count});
                left -= count;
            }
        }
        const std::vector<std::uint64_t> offsets =
            VantrelTest::writeCopcFile(f.path, VantrelTest::LasFixture{6, 0, copcBenchTotal, 0, 31}, nodes);
        f.selection.assign(offsets.begin(), offsets.begin() + std::min(copcBenchSelected, offsets.size()));
        return f;
    }();
    return fixture;
}

Vantrel3D::LasPointCloud readCopcBenchSelection(const std::atomic<bool>& cancel)
{
    const CopcBenchFixture& f = copcBenchFixture();
    return Vantrel3D::readLasPoints(f.path, cancel, copcBenchSamples,
                                    [&f](const Vantrel3D::LasPointCloud&) { return f.selection; });
}

void CopcWorkerLoad(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    // The points reach about 350 km east of the origin: 1 render unit = 100 km.
    auto scene = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 45.15, 0.0});
    scene->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    scene->renderScale = 1e-5;
    Vantrel3D::HeightReference heights;
    heights.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    heights.unitAssumed = false;
    copcBenchFixture();
    for (auto _ : state) {
        const Vantrel3D::LasPointCloud cloud = readCopcBenchSelection(cancel);
        const auto placed = Vantrel3D::placePointCloud(cloud, Vantrel3D::PointStyle::Height,
                                                       QStringLiteral("EPSG:32633"), heights, scene, cancel);
        benchmark::DoNotOptimize(placed.get());
    }
}

void ReadLasPointsSelection(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    copcBenchFixture();
    for (auto _ : state) {
        const Vantrel3D::LasPointCloud cloud = readCopcBenchSelection(cancel);
        benchmark::DoNotOptimize(cloud.points.data());
    }
}

} // namespace

BENCHMARK(CopcWorkerLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadLasPointsSelection)->Unit(benchmark::kMillisecond);
