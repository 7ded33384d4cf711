// Edit snapping over a 100,000-vertex ring: the viewer's candidate search
// (every vertex, then every segment, in widget pixels) against GEOS's
// GEOSNearestPoints of the same cursor and ring. Geometries on both sides are
// made before timing; the same 64 seeded cursor positions are used.
#include "viewer/widget/SnapCandidateSearch.h"

#include <geos_c.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Viewer::SnapCandidateSearch;
using Vantrel::Viewer::ViewMapping;

constexpr int kVertices = 100000;
constexpr int kCursors = 64;
constexpr double kTolerancePixels = 10.0;

struct Data {
    QList<GisShapePoint> ring;
    ViewMapping view{0.0, 2000.0, 0.5, 0.0, 0.0};
    std::vector<QPointF> cursors;

    Data()
    {
        std::mt19937_64 random(20261214);
        std::uniform_real_distribution<double> spread(0.6, 1.0);
        ring.reserve(kVertices + 1);
        for (int i = 0; i < kVertices; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / kVertices;
            const double r = 800.0 * spread(random);
            ring.append(GisShapePoint(1000.0 + r * std::cos(angle), 1000.0 + r * std::sin(angle)));
        }
        ring.append(ring.front());
        std::uniform_int_distribution<int> pick(0, kVertices - 1);
        std::uniform_real_distribution<double> offset(-12.0, 12.0);
        for (int k = 0; k < kCursors; ++k)
            cursors.push_back(view.toScreen(ring[pick(random)]) + QPointF(offset(random), offset(random)));
    }
};

const Data& data()
{
    static const Data instance;
    return instance;
}

void BM_ViewerSnapCandidates(benchmark::State& state)
{
    const Data& d = data();
    std::size_t k = 0;
    for (auto _ : state) {
        SnapCandidateSearch search;
        search.view = d.view;
        search.cursor = d.cursors[k++ % d.cursors.size()];
        search.bestDistanceSquared = kTolerancePixels * kTolerancePixels;
        search.considerPart(d.ring, true);
        benchmark::DoNotOptimize(search.result);
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_ViewerSnapCandidates)->Unit(benchmark::kMillisecond);

void BM_GeosNearestPoints(benchmark::State& state)
{
    const Data& d = data();
    GEOSContextHandle_t handle = GEOS_init_r();
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(handle, d.ring.size(), 2);
    for (int i = 0; i < d.ring.size(); ++i)
        GEOSCoordSeq_setXY_r(handle, sequence, i, d.ring[i].x(), d.ring[i].y());
    GEOSGeometry* line = GEOSGeom_createLineString_r(handle, sequence);
    std::vector<GEOSGeometry*> points;
    for (const QPointF& cursor : d.cursors) {
        const GisShapePoint world = d.view.toWorld(cursor);
        points.push_back(GEOSGeom_createPointFromXY_r(handle, world.x(), world.y()));
    }
    std::size_t k = 0;
    for (auto _ : state) {
        GEOSCoordSequence* nearest = GEOSNearestPoints_r(handle, line, points[k++ % points.size()]);
        benchmark::DoNotOptimize(nearest);
        GEOSCoordSeq_destroy_r(handle, nearest);
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    for (GEOSGeometry* point : points)
        GEOSGeom_destroy_r(handle, point);
    GEOSGeom_destroy_r(handle, line);
    GEOS_finish_r(handle);
}
BENCHMARK(BM_GeosNearestPoints)->Unit(benchmark::kMillisecond);

} // namespace
