// Extent queries and hit tests of GisLayerVector on 100k polygons, beside
// GEOS's STRtree with prepared contains (C API) on the same polygons.
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"

#include <benchmark/benchmark.h>

#ifdef VANTREL_BENCH_HAVE_GEOS
#include <geos_c.h>
#endif

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapeType;
using Vantrel::Core::Spatial::SpatialIndexType;

namespace {

constexpr int PolygonCount = 100000;
constexpr double World = 10000.0;
constexpr int Vertices = 12;
constexpr int ProbeCount = 1024;

using Ring = std::vector<std::pair<double, double>>;

// Sizes from a Weibull and aspect ratios from a lognormal, as real parcels
// and watersheds have; each polygon is a jittered ellipse.
struct Dataset {
    std::vector<Ring> rings;
    std::vector<GisExtent> windows;
    std::vector<std::pair<double, double>> points;

    Dataset()
    {
        std::mt19937_64 random(20240611);
        std::uniform_real_distribution<double> position(0.0, World);
        std::weibull_distribution<double> size(1.5, 20.0);
        std::lognormal_distribution<double> aspect(0.0, 0.5);
        std::uniform_real_distribution<double> jitter(0.8, 1.2);
        rings.reserve(PolygonCount);
        for (int i = 0; i < PolygonCount; ++i) {
            const double cx = position(random);
            const double cy = position(random);
            const double r = size(random) + 1.0;
            const double a = aspect(random);
            Ring ring;
            for (int v = 0; v < Vertices; ++v) {
                const double angle = 2.0 * std::numbers::pi * v / Vertices;
                const double j = jitter(random);
                ring.emplace_back(cx + std::cos(angle) * r * a * j, cy + std::sin(angle) * r / a * j);
            }
            ring.push_back(ring.front());
            rings.push_back(std::move(ring));
        }
        for (int i = 0; i < ProbeCount; ++i) {
            const double x = position(random);
            const double y = position(random);
            windows.emplace_back(x, y, x + 100.0, y + 100.0);
            points.emplace_back(position(random), position(random));
        }
    }
};

const Dataset& dataset()
{
    static const Dataset data;
    return data;
}

std::unique_ptr<GisShapePolygon> toPolygon(const Ring& ring, double dx = 0.0)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    GisShapePolygon::Ring points;
    points.reserve(qsizetype(ring.size()));
    for (const auto& [x, y] : ring)
        points.append(GisShapePoint(x + dx, y));
    polygon->parts().append(std::move(points));
    return polygon;
}

std::unique_ptr<GisLayerVector> makeLayer(SpatialIndexType type)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("bench"), GisShapeType::Polygon, GisExtent());
    layer->setSpatialIndexType(type);
    for (const Ring& ring : dataset().rings)
        layer->addShape(toPolygon(ring));
    layer->buildSpatialIndex();
    return layer;
}

SpatialIndexType indexType(const benchmark::State& state)
{
    return static_cast<SpatialIndexType>(state.range(0));
}

void layerQuery(benchmark::State& state)
{
    auto layer = makeLayer(indexType(state));
    const auto& windows = dataset().windows;
    std::size_t i = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        const QList<GisShape*> found = layer->query(windows[i++ % windows.size()]);
        hits += found.size();
        benchmark::DoNotOptimize(found.constData());
    }
    state.counters["hits/query"] = double(hits) / double(state.iterations());
}

void layerFindShapeAt(benchmark::State& state)
{
    auto layer = makeLayer(indexType(state));
    const auto& points = dataset().points;
    std::size_t i = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        const auto& [x, y] = points[i++ % points.size()];
        GisShape* shape = layer->findShapeAt(GisShapePoint(x, y), 0.0);
        found += shape ? 1 : 0;
        benchmark::DoNotOptimize(shape);
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

// One geometry edit, then a query: the query pays the lazy rebuild of the whole index.
void layerEditThenQuery(benchmark::State& state)
{
    auto layer = makeLayer(indexType(state));
    layer->beginEdit();
    const auto& data = dataset();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % data.windows.size();
        layer->setShapeGeometryEdit(int(k) + 1, toPolygon(data.rings[k], 1.0));
        const QList<GisShape*> found = layer->query(data.windows[k]);
        benchmark::DoNotOptimize(found.constData());
    }
}

void indexTypeArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("index");
    for (int type = 0; type <= 3; ++type)
        b->Arg(type);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(layerQuery)->Apply(indexTypeArgs);
BENCHMARK(layerFindShapeAt)->Apply(indexTypeArgs);
BENCHMARK(layerEditThenQuery)->ArgName("index")->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

#ifdef VANTREL_BENCH_HAVE_GEOS

struct Geos {
    GEOSContextHandle_t ctx = GEOS_init_r();
    std::vector<GEOSGeometry*> polygons;
    std::vector<const GEOSPreparedGeometry*> prepared;
    GEOSSTRtree* tree = nullptr;

    Geos()
    {
        for (const Ring& ring : dataset().rings)
            polygons.push_back(makePolygon(ring));
        prepared.reserve(polygons.size());
        for (GEOSGeometry* g : polygons)
            prepared.push_back(GEOSPrepare_r(ctx, g));
        buildTree();
    }
    ~Geos()
    {
        GEOSSTRtree_destroy_r(ctx, tree);
        for (const GEOSPreparedGeometry* p : prepared)
            GEOSPreparedGeom_destroy_r(ctx, p);
        for (GEOSGeometry* g : polygons)
            GEOSGeom_destroy_r(ctx, g);
        GEOS_finish_r(ctx);
    }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    GEOSGeometry* makePolygon(const Ring& ring) const
    {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, unsigned(ring.size()), 2);
        for (unsigned v = 0; v < ring.size(); ++v)
            GEOSCoordSeq_setXY_r(ctx, seq, v, ring[v].first, ring[v].second);
        return GEOSGeom_createPolygon_r(ctx, GEOSGeom_createLinearRing_r(ctx, seq), nullptr, 0);
    }

    // GEOS's tree cannot change once queried: an edit means a new tree.
    void buildTree()
    {
        if (tree)
            GEOSSTRtree_destroy_r(ctx, tree);
        tree = GEOSSTRtree_create_r(ctx, 10);
        for (std::size_t i = 0; i < polygons.size(); ++i)
            GEOSSTRtree_insert_r(ctx, tree, polygons[i], reinterpret_cast<void*>(i));
    }

    void query(const GisExtent& e, std::vector<std::size_t>& out)
    {
        GEOSGeometry* box = GEOSGeom_createRectangle_r(ctx, e.xMin(), e.yMin(), e.xMax(), e.yMax());
        GEOSSTRtree_query_r(
            ctx, tree, box,
            [](void* item, void* user) {
                static_cast<std::vector<std::size_t>*>(user)->push_back(reinterpret_cast<std::size_t>(item));
            },
            &out);
        GEOSGeom_destroy_r(ctx, box);
    }
};

Geos& geos()
{
    static Geos instance;
    return instance;
}

void geosQuery(benchmark::State& state)
{
    Geos& g = geos();
    g.buildTree();
    const auto& windows = dataset().windows;
    std::vector<std::size_t> found;
    std::size_t i = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        found.clear();
        g.query(windows[i++ % windows.size()], found);
        hits += std::int64_t(found.size());
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["hits/query"] = double(hits) / double(state.iterations());
}

// Candidates from the tree, then prepared contains; the highest row wins, as
// the topmost drawn shape does in the layer.
void geosFindShapeAt(benchmark::State& state)
{
    Geos& g = geos();
    g.buildTree();
    const auto& points = dataset().points;
    std::vector<std::size_t> candidates;
    std::size_t i = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        const auto& [x, y] = points[i++ % points.size()];
        candidates.clear();
        g.query(GisExtent(x, y, x, y), candidates);
        GEOSGeometry* point = GEOSGeom_createPointFromXY_r(g.ctx, x, y);
        std::ptrdiff_t best = -1;
        for (std::size_t c : candidates) {
            if (std::ptrdiff_t(c) > best && GEOSPreparedContains_r(g.ctx, g.prepared[c], point) == 1)
                best = std::ptrdiff_t(c);
        }
        GEOSGeom_destroy_r(g.ctx, point);
        found += best >= 0 ? 1 : 0;
        benchmark::DoNotOptimize(best);
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

void geosRebuildThenQuery(benchmark::State& state)
{
    Geos& g = geos();
    const auto& windows = dataset().windows;
    std::vector<std::size_t> found;
    std::size_t i = 0;
    for (auto _ : state) {
        g.buildTree();
        found.clear();
        g.query(windows[i++ % windows.size()], found);
        benchmark::DoNotOptimize(found.data());
    }
}

BENCHMARK(geosQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(geosFindShapeAt)->Unit(benchmark::kMicrosecond);
BENCHMARK(geosRebuildThenQuery)->Unit(benchmark::kMillisecond);

#endif

} // namespace
