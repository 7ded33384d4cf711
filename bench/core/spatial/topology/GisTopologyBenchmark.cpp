// Topology engine against GEOS's C API on the same seeded shapes: union and
// intersection of two 10k-vertex polygons and of 10,000 pairs of small
// polygons, the union of 100 to 100,000 small polygons at constant density
// (against GEOS's unary union), the buffers of a 10k-vertex polyline and of a
// 10k-vertex polygon (mitred, as the engine makes them) and the hull of 1M
// points. Ratios: run with --benchmark_repetitions=5 and divide the
// BM_Vantrel_* by the BM_Geos_* of the same name.

#include "core/spatial/topology/GisTopology.h"

#include <benchmark/benchmark.h>

#ifdef VANTREL_BENCH_HAVE_GEOS
#include <geos_c.h>
#endif

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel::Core::Topology::GisTopology;

namespace {

constexpr double Pi = 3.141592653589793;
using Coordinates = std::vector<std::pair<double, double>>;

// A wavy star-shaped ring, like a generalised coastline or lake outline.
Coordinates wavyRing(std::mt19937_64& random, double cx, double cy, double radius, int vertices)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double phase1 = 2 * Pi * unit(random);
    const double phase2 = 2 * Pi * unit(random);
    Coordinates ring;
    ring.reserve(static_cast<std::size_t>(vertices) + 1);
    for (int i = 0; i < vertices; ++i) {
        const double a = (i + 0.2 + 0.6 * unit(random)) * 2 * Pi / vertices;
        const double r = radius
            * (1.0 + 0.15 * std::sin(5 * a + phase1) + 0.05 * std::sin(23 * a + phase2) + 0.01 * (unit(random) - 0.5));
        ring.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    ring.push_back(ring.front());
    return ring;
}

Coordinates randomWalk(std::mt19937_64& random, int vertices, double step)
{
    std::normal_distribution<double> turn(0.0, 0.3);
    Coordinates line;
    double x = 500000;
    double y = 5000000;
    double heading = 0;
    for (int i = 0; i < vertices; ++i) {
        line.emplace_back(x, y);
        heading += turn(random);
        x += step * std::cos(heading);
        y += step * std::sin(heading);
    }
    return line;
}

// Small lakes scattered at the density of 1,000 in a 30 km square, whatever
// their number, so that the union's growth with the count can be read.
std::vector<Coordinates> scatteredRings(std::mt19937_64& random, int count)
{
    const double side = 30000.0 * std::sqrt(count / 1000.0);
    std::uniform_real_distribution<double> place(0.0, side);
    std::uniform_int_distribution<int> vertices(6, 24);
    std::lognormal_distribution<double> size(std::log(400.0), 0.5);
    std::vector<Coordinates> rings;
    for (int i = 0; i < count; ++i)
        rings.push_back(wavyRing(random, 500000 + place(random), 5000000 + place(random), size(random), vertices(random)));
    return rings;
}

QList<GisShapePoint> toPart(const Coordinates& coordinates)
{
    QList<GisShapePoint> part;
    part.reserve(static_cast<qsizetype>(coordinates.size()));
    for (const auto& [x, y] : coordinates)
        part.append(GisShapePoint(x, y));
    return part;
}

GisShapePolygon toPolygon(const Coordinates& ring)
{
    GisShapePolygon polygon;
    polygon.parts().append(toPart(ring));
    return polygon;
}

GisShapePolyline toPolyline(const Coordinates& line)
{
    GisShapePolyline polyline;
    polyline.parts().append(toPart(line));
    return polyline;
}

// Pairs of overlapping small polygons, each pair a little apart from the
// next, as parcels overlaid with a second survey.
std::vector<std::pair<Coordinates, Coordinates>> overlappingPairs(std::mt19937_64& random, int count)
{
    std::uniform_real_distribution<double> place(0.0, 1000000.0);
    std::uniform_real_distribution<double> shift(-0.6, 0.6);
    std::uniform_int_distribution<int> vertices(6, 24);
    std::lognormal_distribution<double> size(std::log(400.0), 0.5);
    std::vector<std::pair<Coordinates, Coordinates>> pairs;
    for (int i = 0; i < count; ++i) {
        const double x = 500000 + place(random);
        const double y = 5000000 + place(random);
        const double r = size(random);
        Coordinates first = wavyRing(random, x, y, r, vertices(random));
        Coordinates second = wavyRing(random, x + shift(random) * r, y + shift(random) * r, r, vertices(random));
        pairs.emplace_back(std::move(first), std::move(second));
    }
    return pairs;
}

struct Data {
    Coordinates big1;
    Coordinates big2;
    std::vector<Coordinates> small;
    std::vector<std::pair<Coordinates, Coordinates>> pairs;
    Coordinates line;
    Coordinates cloud;

    Data()
    {
        std::mt19937_64 random(42);
        big1 = wavyRing(random, 500000, 5000000, 10000, 10000);
        big2 = wavyRing(random, 503000, 5002000, 10000, 10000);
        small = scatteredRings(random, 1000);
        line = randomWalk(random, 10000, 50.0);
        std::normal_distribution<double> spread(0.0, 1000.0);
        cloud.reserve(1000000);
        for (int i = 0; i < 1000000; ++i)
            cloud.emplace_back(500000 + spread(random), 5000000 + spread(random));
        pairs = overlappingPairs(random, 10000);
    }
};

const Data& data()
{
    static const Data instance;
    return instance;
}

// The 1,000 of the shared data, or as many again at the same density.
const std::vector<Coordinates>& smallPolygons(int count)
{
    if (count == 1000)
        return data().small;
    static std::map<int, std::vector<Coordinates>> cache;
    std::vector<Coordinates>& rings = cache[count];
    if (rings.empty()) {
        std::mt19937_64 random(7);
        rings = scatteredRings(random, count);
    }
    return rings;
}

// --- Vantrel ---------------------------------------------------------------

template <typename Operation>
void runVantrelOverlay(benchmark::State& state, Operation operation)
{
    const GisTopology topology;
    const GisShapePolygon a = toPolygon(data().big1);
    const GisShapePolygon b = toPolygon(data().big2);
    for (auto _ : state)
        benchmark::DoNotOptimize((topology.*operation)(a, b));
}

void BM_Vantrel_Union10k(benchmark::State& state)
{
    runVantrelOverlay(state, &GisTopology::Union);
}

void BM_Vantrel_Intersection10k(benchmark::State& state)
{
    runVantrelOverlay(state, &GisTopology::Intersection);
}

template <typename Operation>
void runVantrelPairs(benchmark::State& state, Operation operation)
{
    const GisTopology topology;
    std::vector<std::pair<GisShapePolygon, GisShapePolygon>> pairs;
    for (const auto& [first, second] : data().pairs)
        pairs.emplace_back(toPolygon(first), toPolygon(second));
    for (auto _ : state) {
        for (const auto& [a, b] : pairs)
            benchmark::DoNotOptimize((topology.*operation)(a, b));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void BM_Vantrel_UnionPairs10k(benchmark::State& state)
{
    runVantrelPairs(state, &GisTopology::Union);
}

void BM_Vantrel_IntersectionPairs10k(benchmark::State& state)
{
    runVantrelPairs(state, &GisTopology::Intersection);
}

void BM_Vantrel_UnionOnList(benchmark::State& state)
{
    const GisTopology topology;
    std::vector<GisShapePolygon> polygons;
    for (const Coordinates& ring : smallPolygons(static_cast<int>(state.range(0))))
        polygons.push_back(toPolygon(ring));
    QList<const GisShape*> list;
    for (const GisShapePolygon& p : polygons)
        list.append(&p);
    for (auto _ : state)
        benchmark::DoNotOptimize(topology.UnionOnList(list));
}

void BM_Vantrel_BufferPolyline10k(benchmark::State& state)
{
    const GisTopology topology;
    const GisShapePolyline line = toPolyline(data().line);
    for (auto _ : state)
        benchmark::DoNotOptimize(topology.MakeBuffer(line, 20.0, 8));
}

void BM_Vantrel_BufferPolygon10k(benchmark::State& state)
{
    const GisTopology topology;
    const GisShapePolygon polygon = toPolygon(data().big1);
    for (auto _ : state)
        benchmark::DoNotOptimize(topology.MakeBuffer(polygon, 100.0, 8));
}

void BM_Vantrel_ConvexHull1M(benchmark::State& state)
{
    const GisTopology topology;
    const GisShapePolyline cloud = toPolyline(data().cloud);
    for (auto _ : state)
        benchmark::DoNotOptimize(topology.ConvexHull(cloud));
}

BENCHMARK(BM_Vantrel_Union10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vantrel_Intersection10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vantrel_UnionPairs10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vantrel_IntersectionPairs10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vantrel_UnionOnList)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// About 20 s a run in GEOS: one iteration each.
BENCHMARK(BM_Vantrel_UnionOnList)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vantrel_BufferPolyline10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vantrel_BufferPolygon10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vantrel_ConvexHull1M)->Unit(benchmark::kMillisecond);

// --- GEOS --------------------------------------------------------------------

#ifdef VANTREL_BENCH_HAVE_GEOS

struct GeosContext {
    GEOSContextHandle_t handle = GEOS_init_r();
    ~GeosContext() { GEOS_finish_r(handle); }
};

using GeosGeometry = std::unique_ptr<GEOSGeometry, std::function<void(GEOSGeometry*)>>;

GeosGeometry own(GEOSContextHandle_t context, GEOSGeometry* geometry)
{
    return GeosGeometry(geometry, [context](GEOSGeometry* g) { GEOSGeom_destroy_r(context, g); });
}

GEOSCoordSequence* sequence(GEOSContextHandle_t context, const Coordinates& coordinates)
{
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(context, static_cast<unsigned>(coordinates.size()), 2);
    for (std::size_t i = 0; i < coordinates.size(); ++i)
        GEOSCoordSeq_setXY_r(context, seq, static_cast<unsigned>(i), coordinates[i].first, coordinates[i].second);
    return seq;
}

GEOSGeometry* geosPolygon(GEOSContextHandle_t context, const Coordinates& ring)
{
    return GEOSGeom_createPolygon_r(context, GEOSGeom_createLinearRing_r(context, sequence(context, ring)), nullptr, 0);
}

template <typename Operation>
void runGeosOverlay(benchmark::State& state, Operation operation)
{
    GeosContext geos;
    const auto a = own(geos.handle, geosPolygon(geos.handle, data().big1));
    const auto b = own(geos.handle, geosPolygon(geos.handle, data().big2));
    for (auto _ : state)
        own(geos.handle, operation(geos.handle, a.get(), b.get()));
}

void BM_Geos_Union10k(benchmark::State& state)
{
    runGeosOverlay(state, GEOSUnion_r);
}

void BM_Geos_Intersection10k(benchmark::State& state)
{
    runGeosOverlay(state, GEOSIntersection_r);
}

template <typename Operation>
void runGeosPairs(benchmark::State& state, Operation operation)
{
    GeosContext geos;
    std::vector<std::pair<GeosGeometry, GeosGeometry>> pairs;
    for (const auto& [first, second] : data().pairs)
        pairs.emplace_back(own(geos.handle, geosPolygon(geos.handle, first)),
                           own(geos.handle, geosPolygon(geos.handle, second)));
    for (auto _ : state) {
        for (const auto& [a, b] : pairs)
            own(geos.handle, operation(geos.handle, a.get(), b.get()));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void BM_Geos_UnionPairs10k(benchmark::State& state)
{
    runGeosPairs(state, GEOSUnion_r);
}

void BM_Geos_IntersectionPairs10k(benchmark::State& state)
{
    runGeosPairs(state, GEOSIntersection_r);
}

void BM_Geos_UnaryUnion(benchmark::State& state)
{
    GeosContext geos;
    std::vector<GEOSGeometry*> members;
    for (const Coordinates& ring : smallPolygons(static_cast<int>(state.range(0))))
        members.push_back(geosPolygon(geos.handle, ring));
    const auto collection = own(geos.handle, GEOSGeom_createCollection_r(geos.handle, GEOS_GEOMETRYCOLLECTION,
                                                                         members.data(),
                                                                         static_cast<unsigned>(members.size())));
    for (auto _ : state)
        own(geos.handle, GEOSUnaryUnion_r(geos.handle, collection.get()));
}

void BM_Geos_BufferPolyline10k(benchmark::State& state)
{
    GeosContext geos;
    const auto line = own(geos.handle, GEOSGeom_createLineString_r(geos.handle, sequence(geos.handle, data().line)));
    for (auto _ : state)
        own(geos.handle, GEOSBuffer_r(geos.handle, line.get(), 20.0, 8));
}

void BM_Geos_BufferPolygon10k(benchmark::State& state)
{
    GeosContext geos;
    const auto polygon = own(geos.handle, geosPolygon(geos.handle, data().big1));
    for (auto _ : state)
        own(geos.handle, GEOSBufferWithStyle_r(geos.handle, polygon.get(), 100.0, 8, GEOSBUF_CAP_ROUND,
                                               GEOSBUF_JOIN_MITRE, 8.0));
}

void BM_Geos_ConvexHull1M(benchmark::State& state)
{
    GeosContext geos;
    const auto cloud = own(geos.handle, GEOSGeom_createLineString_r(geos.handle, sequence(geos.handle, data().cloud)));
    for (auto _ : state)
        own(geos.handle, GEOSConvexHull_r(geos.handle, cloud.get()));
}

BENCHMARK(BM_Geos_Union10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_Intersection10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_UnionPairs10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_IntersectionPairs10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_UnaryUnion)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_UnaryUnion)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_BufferPolyline10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_BufferPolygon10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geos_ConvexHull1M)->Unit(benchmark::kMillisecond);

#endif

} // namespace
