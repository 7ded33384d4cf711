// Shells with holes of 10^4 to 10^5 vertices, triangulated by our earcut
// path (with its ring validation) and by GEOS's constrained Delaunay
// triangulation, on the same seeded polygons. Each run reports the time and
// the relative error of the total triangle area against the exact area.
#include "viewer3d/geometry/PlanarPolygonTriangulation.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

using Vantrel3D::PlanarRing;

namespace {

constexpr int holesPerSide = 10;

// Star-shaped around (cx, cy), so simple whatever the radial noise: a smooth
// wobble of a few per cent with a small jitter per vertex, like a digitised
// outline rather than a spiky one.
PlanarRing starRing(std::mt19937_64& random, double cx, double cy, double radius, int vertices, bool clockwise)
{
    std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    const double phases[] = {phase(random), phase(random), phase(random)};
    const double spacing = 2.0 * M_PI * radius / vertices;
    PlanarRing ring(static_cast<std::size_t>(vertices));
    for (int i = 0; i < vertices; ++i) {
        const double angle = (clockwise ? -2.0 : 2.0) * M_PI * i / vertices;
        const double wobble = 0.02 * std::sin(3 * angle + phases[0]) + 0.01 * std::sin(7 * angle + phases[1])
            + 0.005 * std::sin(17 * angle + phases[2]);
        const double r = radius * (1.0 + wobble) + spacing * jitter(random);
        ring[static_cast<std::size_t>(i)] = {cx + r * std::cos(angle), cy + r * std::sin(angle)};
    }
    return ring;
}

double ringArea(const PlanarRing& ring)
{
    double twice = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        twice += a[0] * b[1] - b[0] * a[1];
    }
    return std::abs(twice) / 2.0;
}

struct Polygon {
    std::vector<PlanarRing> rings; // shell first
    double area = 0.0;
};

// A fifth of the vertices on the shell, the rest on a 10 x 10 grid of holes
// inside the square inscribed in 0.9 of the shell's radius.
const Polygon& polygon(int vertices)
{
    static std::map<int, Polygon> cache;
    auto [it, inserted] = cache.try_emplace(vertices);
    if (!inserted) {
        return it->second;
    }
    Polygon& p = it->second;
    std::mt19937_64 random(0x5eed + vertices);
    const double radius = 1000.0;
    p.rings.push_back(starRing(random, 0.0, 0.0, radius, vertices / 5, false));
    const int holeVertices = (vertices - vertices / 5) / (holesPerSide * holesPerSide);
    const double side = 0.9 * radius * std::sqrt(2.0);
    const double cell = side / holesPerSide;
    for (int i = 0; i < holesPerSide; ++i) {
        for (int j = 0; j < holesPerSide; ++j) {
            const double cx = -side / 2 + (i + 0.5) * cell;
            const double cy = -side / 2 + (j + 0.5) * cell;
            p.rings.push_back(starRing(random, cx, cy, 0.4 * cell, holeVertices, true));
        }
    }
    p.area = ringArea(p.rings[0]);
    for (std::size_t r = 1; r < p.rings.size(); ++r) {
        p.area -= ringArea(p.rings[r]);
    }
    return p;
}

void BM_Triangulate_Vantrel(benchmark::State& state)
{
    const Polygon& p = polygon(static_cast<int>(state.range(0)));
    const std::function<void()> cancel = [] {};
    double area = 0.0;
    for (auto _ : state) {
        const auto results = Vantrel3D::triangulatePlanarPolygonRings(p.rings, cancel, {});
        state.PauseTiming();
        area = 0.0;
        for (const auto& result : results) {
            for (std::size_t i = 0; i + 2 < result.indices.size(); i += 3) {
                const auto& a = result.vertices[result.indices[i]];
                const auto& b = result.vertices[result.indices[i + 1]];
                const auto& c = result.vertices[result.indices[i + 2]];
                area += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2.0;
            }
        }
        state.ResumeTiming();
    }
    state.counters["areaRelErr"] = std::abs(area - p.area) / p.area;
    state.counters["vertices"] = static_cast<double>(state.range(0));
}

GEOSGeometry* geosRing(GEOSContextHandle_t handle, const PlanarRing& ring)
{
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(handle, static_cast<unsigned>(ring.size() + 1), 2);
    for (std::size_t i = 0; i <= ring.size(); ++i) {
        const auto& point = ring[i % ring.size()];
        GEOSCoordSeq_setXY_r(handle, sequence, static_cast<unsigned>(i), point[0], point[1]);
    }
    return GEOSGeom_createLinearRing_r(handle, sequence);
}

void BM_Triangulate_GeosConstrainedDelaunay(benchmark::State& state)
{
    const Polygon& p = polygon(static_cast<int>(state.range(0)));
    GEOSContextHandle_t handle = GEOS_init_r();
    std::vector<GEOSGeometry*> holes;
    for (std::size_t r = 1; r < p.rings.size(); ++r) {
        holes.push_back(geosRing(handle, p.rings[r]));
    }
    GEOSGeometry* shape = GEOSGeom_createPolygon_r(handle, geosRing(handle, p.rings[0]), holes.data(),
        static_cast<unsigned>(holes.size()));
    double area = 0.0;
    for (auto _ : state) {
        GEOSGeometry* triangles = GEOSConstrainedDelaunayTriangulation_r(handle, shape);
        if (!triangles) {
            state.SkipWithError("GEOS triangulation failed");
            break;
        }
        state.PauseTiming();
        GEOSArea_r(handle, triangles, &area);
        state.ResumeTiming();
        GEOSGeom_destroy_r(handle, triangles);
    }
    state.counters["areaRelErr"] = std::abs(area - p.area) / p.area;
    state.counters["vertices"] = static_cast<double>(state.range(0));
    GEOSGeom_destroy_r(handle, shape);
    GEOS_finish_r(handle);
}

} // namespace

BENCHMARK(BM_Triangulate_Vantrel)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Triangulate_GeosConstrainedDelaunay)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
