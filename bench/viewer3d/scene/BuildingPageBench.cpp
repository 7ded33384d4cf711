// Building pages: extrudeBuildingPage of one full page (256 buildings, four of
// them 4096-coordinate footprints, 32,512 coordinates) against mapbox earcut
// alone on the same roofs in the same local frame. Earcut is the floor: the
// page also validates, places every vertex, nests the rings and builds walls.
#include "viewer3d/scene/BuildingPage.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <benchmark/benchmark.h>
#include <mapbox/earcut.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Vantrel3D::BuildingPageFeature;

constexpr double kLon = 13.4;
constexpr double kLat = 52.5;
constexpr int kSide = 16;
constexpr int kLargeCoordinates = 4096;
constexpr int kSmallCoordinates = 64;
constexpr double kMetresPerDegreeLat = 111320.0;

Vantrel3D::SceneReference benchReference()
{
    Vantrel3D::SceneReference reference(Vantrel3D::Geodetic{kLon, kLat, 0.0});
    reference.renderScale = 1.0;
    return reference;
}

// A wobbly closed outline around (lon, lat), clockwise seen from above.
std::vector<std::array<double, 3>> benchRing(double lon, double lat, double radius, int count, double base,
                                             std::mt19937& random)
{
    std::uniform_real_distribution<double> wobble(0.8, 1.0);
    const double metresPerDegreeLon = kMetresPerDegreeLat * std::cos(lat * std::numbers::pi / 180.0);
    std::vector<std::array<double, 3>> ring;
    ring.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k) {
        const double angle = -2.0 * std::numbers::pi * k / count;
        const double r = radius * wobble(random);
        ring.push_back({lon + r * std::cos(angle) / metresPerDegreeLon, lat + r * std::sin(angle) / kMetresPerDegreeLat,
                        base});
    }
    return ring;
}

std::vector<BuildingPageFeature> benchPage()
{
    std::mt19937 random(160);
    std::lognormal_distribution<double> size(std::log(12.0), 0.3);
    std::uniform_real_distribution<double> height(6.0, 60.0);
    std::vector<BuildingPageFeature> page;
    for (int k = 0; k < kSide * kSide; ++k) {
        BuildingPageFeature building;
        building.id = QStringLiteral("b%1").arg(k);
        building.height = height(random);
        const double lon = kLon + (k % kSide - kSide / 2) * 0.0008;
        const double lat = kLat + (k / kSide - kSide / 2) * 0.0005;
        const bool large = k % 64 == 0;
        const double radius = large ? 25.0 : std::min(size(random), 22.0);
        building.rings.push_back(
            benchRing(lon, lat, radius, large ? kLargeCoordinates : kSmallCoordinates, 35.0, random));
        page.push_back(std::move(building));
    }
    return page;
}

// The same roofs as earcut sees them: local (east, -north) rings.
std::vector<std::vector<std::vector<std::array<double, 2>>>> benchRoofs(const std::vector<BuildingPageFeature>& page)
{
    const Vantrel3D::SceneReference reference = benchReference();
    std::vector<std::vector<std::vector<std::array<double, 2>>>> roofs;
    for (const BuildingPageFeature& building : page) {
        std::vector<std::vector<std::array<double, 2>>> roof;
        for (const auto& ring : building.rings) {
            std::vector<std::array<double, 2>> local;
            for (const auto& c : ring) {
                const Vantrel3D::Vec3d enu = reference.toEnu(Vantrel3D::Geodetic{c[0], c[1], c[2]});
                local.push_back({enu.x, -enu.y});
            }
            roof.push_back(std::move(local));
        }
        roofs.push_back(std::move(roof));
    }
    return roofs;
}

void BM_ExtrudeBuildingPage(benchmark::State& state)
{
    const auto page = benchPage();
    const auto reference = benchReference();
    const Vantrel3D::LoadControl control;
    std::size_t vertices = 0;
    for (auto _ : state) {
        Vantrel3D::TerrainMesh mesh;
        QString error;
        if (!Vantrel3D::extrudeBuildingPage(page, reference, mesh, error, 1024ull * 1024 * 1024, control))
            state.SkipWithError(error.toUtf8().constData());
        vertices = mesh.vertices.size();
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    state.counters["vertices"] = double(vertices);
    state.SetItemsProcessed(state.iterations() * std::int64_t(page.size()));
}

void BM_EarcutRoofs(benchmark::State& state)
{
    const auto roofs = benchRoofs(benchPage());
    std::size_t indices = 0;
    for (auto _ : state) {
        indices = 0;
        for (const auto& roof : roofs) {
            const std::vector<std::uint32_t> triangles = mapbox::earcut<std::uint32_t>(roof);
            indices += triangles.size();
            benchmark::DoNotOptimize(triangles.data());
        }
    }
    state.counters["indices"] = double(indices);
    state.SetItemsProcessed(state.iterations() * std::int64_t(roofs.size()));
}

BENCHMARK(BM_ExtrudeBuildingPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EarcutRoofs)->Unit(benchmark::kMillisecond);

} // namespace
