#include "core/spatial/topology/GisTopology.h"

#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

using namespace TopologyTest;
using Vantrel::Core::Topology::GisTopology;

namespace {

const GisShapePolygon& bufferPolygon(const std::unique_ptr<GisShape>& shape)
{
    return dynamic_cast<const GisShapePolygon&>(*shape);
}

void expectPoint(const GisShapePoint& p, double x, double y, double tolerance = 1e-12)
{
    EXPECT_NEAR(p.x(), x, tolerance);
    EXPECT_NEAR(p.y(), y, tolerance);
}

TEST(GisTopologyBuffer, PointRingSizes)
{
    const GisTopology topology;
    const struct {
        int segments;
        qsizetype points;
    } cases[] = {{-3, 9}, {0, 9}, {1, 9}, {2, 9}, {3, 13}, {16, 65}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segments);
        const auto buffer = topology.MakeBuffer(GisShapePoint(3, 4), 2, c.segments);
        const GisShapePolygon& shape = bufferPolygon(buffer);
        ASSERT_EQ(shape.parts().size(), 1);
        const Ring& r = shape.parts().front();
        ASSERT_EQ(r.size(), c.points);
        expectPoint(r.front(), 5, 4);
        EXPECT_EQ(r.front().x(), r.back().x());
        EXPECT_EQ(r.front().y(), r.back().y());
        for (const GisShapePoint& p : r)
            EXPECT_NEAR(std::hypot(p.x() - 3, p.y() - 4), 2.0, 1e-12);
        EXPECT_GT(signedArea(r), 0.0);
        EXPECT_EQ(buffer->id(), 0);
    }
}

TEST(GisTopologyBuffer, HugeSegmentCountsAreClamped)
{
    const GisTopology topology;
    const auto point = topology.MakeBuffer(GisShapePoint(0, 0), 1, INT_MAX);
    EXPECT_EQ(bufferPolygon(point).parts().front().size(), 4 * GisTopology::MaxBufferSegments + 1);

    const auto line = topology.MakeBuffer(polyline({{{0, 0}, {10, 0}}}), 1, INT_MAX);
    // Two sides of two points, two caps, the closing point.
    EXPECT_EQ(bufferPolygon(line).parts().front().size(), 2 + 2 * (2 * GisTopology::MaxBufferSegments) + 1);

    const auto overflowing = topology.MakeBuffer(GisShapePoint(0, 0), 1, INT_MAX / 2 + 7);
    EXPECT_EQ(bufferPolygon(overflowing).parts().front().size(), 4 * GisTopology::MaxBufferSegments + 1);
}

TEST(GisTopologyBuffer, DistanceZeroAndNegative)
{
    const GisTopology topology;
    const auto point = topology.MakeBuffer(GisShapePoint(1, 2), 0, 2);
    const Ring& r = bufferPolygon(point).parts().front();
    ASSERT_EQ(r.size(), 9);
    for (const GisShapePoint& p : r)
        expectPoint(p, 1, 2, 0);

    GisShapePolygon source = polygon({{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, {{5, 5}, {6, 5}, {5, 5}}});
    source.setId(12);
    source.attributes().insert(QStringLiteral("k"), 3);
    const auto copy = topology.MakeBuffer(source, 0, 2);
    ASSERT_EQ(bufferPolygon(copy).parts().size(), 1);
    EXPECT_EQ(xy(bufferPolygon(copy).parts().front()), xy(ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}})));
    EXPECT_EQ(copy->id(), 12);
    EXPECT_EQ(copy->attributes(), source.attributes());

    GisShapePolyline line = polyline({{{0, 0}, {1, 0}}});
    line.setId(3);
    const auto lineBuffer = topology.MakeBuffer(line, 0, 2);
    EXPECT_TRUE(bufferPolygon(lineBuffer).parts().isEmpty());
    EXPECT_EQ(lineBuffer->id(), 0);

    const auto negativePolygon = topology.MakeBuffer(square(0, 0, 1), -1, 2);
    EXPECT_NE(dynamic_cast<GisShapePolygon*>(negativePolygon.get()), nullptr);
    EXPECT_TRUE(negativePolygon->isEmpty());
    const auto negativePoint = topology.MakeBuffer(GisShapePoint(0, 0), -1, 2);
    EXPECT_NE(dynamic_cast<GisShapePoint*>(negativePoint.get()), nullptr);
    EXPECT_TRUE(negativePoint->isEmpty());
    const auto emptyLine = topology.MakeBuffer(GisShapePolyline(), 1, 2);
    EXPECT_NE(dynamic_cast<GisShapePolyline*>(emptyLine.get()), nullptr);
}

TEST(GisTopologyBuffer, SquareGrowsWithMitredCorners)
{
    const GisTopology topology;
    for (const bool counterClockwise : {true, false}) {
        SCOPED_TRACE(counterClockwise);
        GisShapePolygon source;
        source.parts().append(squareRing(-1, -1, 2, counterClockwise));
        source.setId(4);
        const auto buffer = topology.MakeBuffer(source, 1, 2);
        const Ring& r = bufferPolygon(buffer).parts().front();
        ASSERT_EQ(r.size(), 5);
        EXPECT_NEAR(std::fabs(signedArea(r)), 16.0, 1e-12);
        for (const GisShapePoint& p : r) {
            EXPECT_NEAR(std::fabs(p.x()), 2.0, 1e-12);
            EXPECT_NEAR(std::fabs(p.y()), 2.0, 1e-12);
        }
        EXPECT_EQ(buffer->id(), 4);
    }
}

TEST(GisTopologyBuffer, SharpCornerFallsBackWithinMitreLimit)
{
    const GisTopology topology;
    const auto buffer = topology.MakeBuffer(polygon({{{0, 0}, {100, 1}, {0, 2}}}), 1, 2);
    const Ring& r = bufferPolygon(buffer).parts().front();
    ASSERT_GE(r.size(), 4);
    for (const GisShapePoint& p : r) {
        EXPECT_LE(p.x(), 100.0 + 8.0);
        EXPECT_GE(p.x(), -8.0);
    }
}

TEST(GisTopologyBuffer, PolylineOutline)
{
    const GisTopology topology;
    GisShapePolyline line = polyline({{{0, 0}, {10, 0}}});
    line.setId(9);
    const auto buffer = topology.MakeBuffer(line, 1, 2);
    const GisShapePolygon& shape = bufferPolygon(buffer);
    ASSERT_EQ(shape.parts().size(), 1);
    const Ring& r = shape.parts().front();
    // The side lines and two half circles of two steps a quarter, closed once.
    ASSERT_EQ(r.size(), 11);
    const double h = std::sqrt(0.5);
    const double expected[][2] = {{0, 1}, {10, 1}, {10 + h, h}, {11, 0}, {10 + h, -h},
                                  {10, -1}, {0, -1}, {-h, -h}, {-1, 0}, {-h, h}};
    for (const auto& e : expected) {
        SCOPED_TRACE(testing::Message() << e[0] << " " << e[1]);
        EXPECT_TRUE(std::any_of(r.cbegin(), r.cend(), [&](const GisShapePoint& p) {
            return std::fabs(p.x() - e[0]) <= 1e-12 && std::fabs(p.y() - e[1]) <= 1e-12;
        }));
    }
    EXPECT_EQ(r.front().x(), r.back().x());
    EXPECT_EQ(r.front().y(), r.back().y());
    EXPECT_NEAR(std::fabs(signedArea(r)), 20.0 + 2.0 * 2.0 * h, 1e-12);
    EXPECT_EQ(buffer->id(), 9);
}

TEST(GisTopologyBuffer, PolylineTurningBack)
{
    const GisTopology topology;
    const auto buffer = topology.MakeBuffer(polyline({{{0, 0}, {10, 0}, {0, 0}}}), 1, 2);
    // The two sides of the stretch there and back are one outline around it.
    const GisShapePolygon& shape = bufferPolygon(buffer);
    ASSERT_EQ(shape.parts().size(), 1);
    EXPECT_NEAR(std::fabs(signedArea(shape.parts().front())), 20.0 + 2.0 * std::sqrt(2.0), 1e-12);
    EXPECT_TRUE(shape.contains(GisShapePoint(10.5, 0), 0.0));
    EXPECT_TRUE(shape.contains(GisShapePoint(5, -0.9), 0.0));
}

TEST(GisTopologyBuffer, PositiveDistanceCoversTheSource)
{
    const GisTopology topology;
    const double flatRingBuffer = 20.0 + 16.0 * std::sin(std::numbers::pi / 16.0);
    const struct {
        const char* name;
        GisShapePolygon source;
        double area;
        qsizetype rings;
        GisShapePoint inside;
    } cases[] = {
        // Holes shrink as the outer ring grows, and close when filled.
        {"hole shrinks", polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {2, 8}, {8, 8}, {8, 2}}}), 128.0, 2,
         GisShapePoint(2.5, 2.5)},
        {"hole closes", polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}}}), 144.0, 1,
         GisShapePoint(5, 5)},
        // Rings without area are buffered as the stretches they cover, with
        // round caps: a band of 10 x 2 and a 32-gon of radius 1 at its ends.
        {"flat ring", polygon({{{0, 0}, {10, 0}, {0, 0}}}), flatRingBuffer, 1, GisShapePoint(5, -0.5)},
        {"flat ring of three points", polygon({{{0, 0}, {5, 0}, {10, 0}, {0, 0}}}), flatRingBuffer, 1,
         GisShapePoint(5, -0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto buffer = topology.MakeBuffer(c.source, 1, 8);
        const GisShapePolygon& shape = bufferPolygon(buffer);
        EXPECT_EQ(shape.parts().size(), c.rings);
        double area = 0.0;
        for (const Ring& r : shape.parts())
            area += signedArea(r);
        EXPECT_NEAR(std::fabs(area), c.area, 1e-9);
        EXPECT_TRUE(shape.contains(c.inside, 0.0));
        for (const Ring& r : c.source.parts()) {
            for (const GisShapePoint& p : r)
                EXPECT_TRUE(shape.contains(p, 0.0));
        }
    }
}

TEST(GisTopologyBuffer, PolylineDegenerateParts)
{
    const GisTopology topology;
    // A one-point part and a part of repeats yield nothing; the good part stays.
    const auto buffer
        = topology.MakeBuffer(polyline({{{0, 0}}, {{1, 1}, {1, 1}}, {{0, 0}, {0, 5}}}), 1, 2);
    EXPECT_EQ(bufferPolygon(buffer).parts().size(), 1);
}

TEST(GisTopologyBuffer, OtherShapesUseTheirExtent)
{
    const GisTopology topology;
    const auto buffer = topology.MakeBuffer(ForeignShape(GisExtent(1, 2, 3, 5)), 1, 2);
    EXPECT_EQ(xy(bufferPolygon(buffer).parts().front()), xy(ring({{0, 1}, {4, 1}, {4, 6}, {0, 6}, {0, 1}})));
}

TEST(GisTopologyHull, SpecialInputs)
{
    const GisTopology topology;
    EXPECT_EQ(xy(topology.ConvexHull(polyline({{{0, 0}, {1, 1}, {2, 2}}}))->parts().front()),
              xy(ring({{0, 0}, {2, 2}, {0, 0}, {0, 0}})));
    EXPECT_EQ(xy(topology.ConvexHull(polyline({{{3, 1}, {1, 1}}}))->parts().front()),
              xy(ring({{1, 1}, {3, 1}, {1, 1}, {1, 1}})));
    EXPECT_EQ(xy(topology.ConvexHull(GisShapePoint(2, 3))->parts().front()), xy(ring({{2, 3}, {2, 3}, {2, 3}, {2, 3}})));
    EXPECT_TRUE(topology.ConvexHull(GisShapePoint())->parts().isEmpty());
    EXPECT_TRUE(topology.ConvexHull(GisShapePolygon())->parts().isEmpty());
    // Points within the tolerance of the last kept one are merged.
    EXPECT_EQ(xy(topology.ConvexHull(polyline({{{0, 0}, {0, 5e-10}}}))->parts().front()),
              xy(ring({{0, 0}, {0, 0}, {0, 0}, {0, 0}})));
}

TEST(GisTopologyHull, SquareWithInteriorPoint)
{
    const GisTopology topology;
    GisShapePolyline points = polyline({{{2, 2}, {0, 2}, {1, 1}, {2, 0}, {0, 0}, {1, 0}}});
    points.setId(5);
    const auto hull = topology.ConvexHull(points);
    EXPECT_EQ(xy(hull->parts().front()), xy(ring({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {0, 0}})));
    EXPECT_EQ(hull->id(), 0);
    EXPECT_TRUE(hull->attributes().isEmpty());
}

TEST(GisTopologyHull, TwoShapes)
{
    const GisTopology topology;
    const GisShapePolygon shape = polygon({{{0, 0}, {4, 0}, {2, 1}, {4, 4}, {0, 4}}});
    EXPECT_EQ(xy(topology.ConvexHull(GisShapePoint(1, 1), shape)->parts()), xy(topology.ConvexHull(shape)->parts()));
    EXPECT_EQ(xy(topology.ConvexHull(GisShapePoint(6, 2), shape)->parts().front()),
              xy(ring({{0, 0}, {4, 0}, {6, 2}, {4, 4}, {0, 4}, {0, 0}, {0, 0}})));
}

} // namespace

TEST(GisTopologyBuffer, NonFiniteDistancesAndVerticesGiveNoNonFiniteCoordinates)
{
    const GisTopology topology;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto allFinite = [](const GisShape& shape) {
        const auto check = [](const auto& parts) {
            for (const auto& part : parts)
                for (const auto& p : part)
                    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                        return false;
            return true;
        };
        if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
            return check(polygon->parts());
        if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
            return check(line->parts());
        return true;
    };
    for (const double distance : {nan, inf, -inf}) {
        SCOPED_TRACE(distance);
        for (const auto& result : {topology.MakeBuffer(GisShapePoint(1, 2), distance, 4),
                                   topology.MakeBuffer(polyline({{{0, 0}, {10, 0}}}), distance, 4),
                                   topology.MakeBuffer(square(0, 0, 2), distance, 4)}) {
            ASSERT_NE(result, nullptr);
            EXPECT_TRUE(result->isEmpty());
        }
    }
    const auto line = topology.MakeBuffer(polyline({{{0, 0}, {inf, 0}, {10, 0}, {10, nan}}}), 1, 4);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isEmpty());
    EXPECT_TRUE(allFinite(*line));
    const auto ring = topology.MakeBuffer(polygon({{{0, 0}, {4, 0}, {nan, nan}, {4, 4}, {0, 4}, {0, 0}}}), 1, 4);
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ring->isEmpty());
    EXPECT_TRUE(allFinite(*ring));
    EXPECT_TRUE(topology.MakeBuffer(GisShapePoint(inf, 0), 1, 4)->isEmpty());
}
