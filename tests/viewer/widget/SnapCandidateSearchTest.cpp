// The snapping search against GEOS's nearest points of the cursor and a ring.
#include "viewer/widget/SnapCandidateSearch.h"

#include <geos_c.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Shapes::GisShapePoint;

struct GeosContext {
    GEOSContextHandle_t handle = GEOS_init_r();
    ~GeosContext() { GEOS_finish_r(handle); }
};

// A closed star-shaped ring of n vertices with random radii around (cx, cy).
QList<GisShapePoint> randomRing(std::mt19937& random, int n, double cx, double cy, double radius)
{
    std::uniform_real_distribution<double> spread(0.3, 1.0);
    QList<GisShapePoint> ring;
    for (int i = 0; i < n; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / n;
        const double r = radius * spread(random);
        ring.append(GisShapePoint(cx + r * std::cos(angle), cy + r * std::sin(angle)));
    }
    ring.append(ring.front());
    return ring;
}

TEST(SnapCandidateSearch, MatchesGeosNearestPointsWithinTolerance)
{
    GeosContext geos;
    std::mt19937 random(4711);
    const double tolerance = 12.0;
    int snappedCases = 0;
    int missedCases = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const QList<GisShapePoint> ring = randomRing(random, 40 + trial * 10, 500.0, 300.0, 250.0);
        ViewMapping view{100.0, 700.0, 0.5 + trial * 0.1, 3.0, 7.5};

        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(geos.handle, ring.size(), 2);
        for (int i = 0; i < ring.size(); ++i)
            GEOSCoordSeq_setXY_r(geos.handle, sequence, i, ring[i].x(), ring[i].y());
        GEOSGeometry* line = GEOSGeom_createLineString_r(geos.handle, sequence);
        ASSERT_NE(line, nullptr);

        // Cursors near the ring: on a vertex, off an edge, and farther out.
        std::uniform_int_distribution<int> vertexIndex(0, static_cast<int>(ring.size()) - 2);
        std::uniform_real_distribution<double> offset(-20.0, 20.0);
        for (int k = 0; k < 50; ++k) {
            const GisShapePoint& a = ring[vertexIndex(random)];
            const QPointF cursor = view.toScreen(a) + QPointF(offset(random), offset(random));
            const GisShapePoint world = view.toWorld(cursor);

            SnapCandidateSearch search;
            search.view = view;
            search.cursor = cursor;
            search.bestDistanceSquared = tolerance * tolerance;
            search.considerPart(ring, true);

            GEOSGeometry* point = GEOSGeom_createPointFromXY_r(geos.handle, world.x(), world.y());
            GEOSCoordSequence* nearest = GEOSNearestPoints_r(geos.handle, line, point);
            ASSERT_NE(nearest, nullptr);
            double nx = 0.0;
            double ny = 0.0;
            GEOSCoordSeq_getXY_r(geos.handle, nearest, 0, &nx, &ny);
            GEOSCoordSeq_destroy_r(geos.handle, nearest);
            GEOSGeom_destroy_r(geos.handle, point);

            const QPointF expected = view.toScreen(GisShapePoint(nx, ny));
            const double distancePx = std::hypot(expected.x() - cursor.x(), expected.y() - cursor.y());
            if (distancePx < tolerance - 1e-6) {
                ++snappedCases;
                ASSERT_TRUE(search.found) << trial << "/" << k;
                const QPointF got = view.toScreen(search.result);
                EXPECT_NEAR(got.x(), expected.x(), 1e-9) << trial << "/" << k;
                EXPECT_NEAR(got.y(), expected.y(), 1e-9) << trial << "/" << k;
                EXPECT_NEAR(std::sqrt(search.bestDistanceSquared), distancePx, 1e-9);
            } else if (distancePx > tolerance + 1e-6) {
                ++missedCases;
                EXPECT_FALSE(search.found) << trial << "/" << k;
            }
        }
        GEOSGeom_destroy_r(geos.handle, line);
    }
    EXPECT_GT(snappedCases, 100);
    EXPECT_GT(missedCases, 0);
}

TEST(SnapCandidateSearch, ViewMappingRoundTripAndEmptyScale)
{
    const ViewMapping view{-10.0, 40.0, 2.5, 4.0, 1.0};
    const GisShapePoint p(3.25, -7.5);
    const GisShapePoint back = view.toWorld(view.toScreen(p));
    EXPECT_NEAR(back.x(), p.x(), 1e-12);
    EXPECT_NEAR(back.y(), p.y(), 1e-12);
    EXPECT_TRUE(ViewMapping{}.toWorld(QPointF(1, 1)).isEmpty());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
