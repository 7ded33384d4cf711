// A 1M-vertex line to screen at a typical scale: the bulk builder with its
// simplification against GEOSSimplify (Douglas-Peucker) at the same tolerance
// in layer units.
#include "viewer/draw/ScreenGeometry.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <random>

using namespace Vantrel::Viewer::ScreenGeometry;
using Vantrel::Core::Shapes::GisShapePoint;

namespace {

constexpr int VertexCount = 1000000;
constexpr double TolerancePixels = 0.75;

// A GPS-like track in metres: a random walk with momentum, about 5 m a step.
const QList<GisShapePoint>& track()
{
    static const QList<GisShapePoint> data = [] {
        std::mt19937 random(1234u);
        std::normal_distribution<double> turn(0.0, 0.15);
        std::uniform_real_distribution<double> step(2.0, 8.0);
        QList<GisShapePoint> out;
        out.reserve(VertexCount);
        double x = 500000.0;
        double y = 5000000.0;
        double heading = 0.0;
        for (int i = 0; i < VertexCount; ++i) {
            heading += turn(random);
            const double s = step(random);
            x += s * std::cos(heading);
            y += s * std::sin(heading);
            out.append(GisShapePoint(x, y));
        }
        return out;
    }();
    return data;
}

// The whole track's extent on a 1920 px wide view.
ScreenMapping typicalMapping()
{
    double xMin = 1e300, xMax = -1e300, yMax = -1e300;
    for (const GisShapePoint& p : track()) {
        xMin = std::min(xMin, p.x());
        xMax = std::max(xMax, p.x());
        yMax = std::max(yMax, p.y());
    }
    return ScreenMapping { xMin, yMax, 1920.0 / (xMax - xMin), 0.0, 0.0 };
}

void BM_BuildScreenPartBulk(benchmark::State& state)
{
    const QList<GisShapePoint>& points = track();
    const ScreenMapping mapping = typicalMapping();
    qsizetype kept = 0;
    for (auto _ : state) {
        const QPolygonF part = buildScreenPartBulk(points, 0, static_cast<int>(points.size()), mapping, nullptr, false,
            0.0, false, TolerancePixels);
        kept = part.size();
        benchmark::DoNotOptimize(part.constData());
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(state.iterations() * VertexCount);
}

void BM_GeosSimplify(benchmark::State& state)
{
    const QList<GisShapePoint>& points = track();
    const ScreenMapping mapping = typicalMapping();
    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(geos, VertexCount, 2);
    for (int i = 0; i < VertexCount; ++i)
        GEOSCoordSeq_setXY_r(geos, sequence, static_cast<unsigned>(i), points[i].x(), points[i].y());
    GEOSGeometry* line = GEOSGeom_createLineString_r(geos, sequence);
    const double tolerance = TolerancePixels / mapping.scale;
    int kept = 0;
    for (auto _ : state) {
        GEOSGeometry* simplified = GEOSSimplify_r(geos, line, tolerance);
        kept = GEOSGetNumCoordinates_r(geos, simplified);
        GEOSGeom_destroy_r(geos, simplified);
    }
    state.counters["kept"] = kept;
    state.SetItemsProcessed(state.iterations() * VertexCount);
    GEOSGeom_destroy_r(geos, line);
    GEOS_finish_r(geos);
}

} // namespace

BENCHMARK(BM_BuildScreenPartBulk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeosSimplify)->Unit(benchmark::kMillisecond);
