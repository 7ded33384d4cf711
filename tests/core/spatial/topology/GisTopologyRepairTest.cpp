#include "core/spatial/topology/GisTopology.h"

#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace TopologyTest;
using Vantrel::Core::Topology::GisTopology;

namespace {

// Two lobes of different size, crossing once.
const auto FigureEight = ring({{0, 0}, {4, 2}, {4, 0}, {0, 3}, {0, 0}});

TEST(GisTopologyCheck, Shapes)
{
    const GisTopology topology;
    GisShapePolygon squareThenEight = square(0, 0, 1);
    squareThenEight.parts().append(FigureEight);
    GisShapePolygon eightThenSquare;
    eightThenSquare.parts() = {FigureEight, squareRing(0, 0, 1)};
    GisShapePolygon degenerateFirst = polygon({{{0, 0}, {1, 0}, {0, 0}}});
    degenerateFirst.parts().append(squareRing(5, 5, 1));

    const struct {
        const char* name;
        std::shared_ptr<GisShape> shape;
        bool valid;
    } cases[] = {
        {"Point", std::make_shared<GisShapePoint>(1, 2), true},
        {"EmptyPoint", std::make_shared<GisShapePoint>(), false},
        {"SquareFirst", std::make_shared<GisShapePolygon>(squareThenEight), true},
        {"FigureEightFirst", std::make_shared<GisShapePolygon>(eightThenSquare), false},
        {"DegenerateRingSkipped", std::make_shared<GisShapePolygon>(degenerateFirst), true},
        {"TinyArea", std::make_shared<GisShapePolygon>(polygon({{{0, 0}, {1e-5, 0}, {1e-5, 1e-5}, {0, 1e-5}}})),
         false},
        {"OnlyDegenerateRings", std::make_shared<GisShapePolygon>(polygon({{{0, 0}, {1, 1}, {0, 0}}})), false},
        {"TwoEqualPoints", std::make_shared<GisShapePolyline>(polyline({{{1, 1}, {1, 1}}})), false},
        {"OneGoodPart", std::make_shared<GisShapePolyline>(polyline({{{1, 1}, {1, 1}}, {{0, 0}, {1, 0}}, {{3, 3}}})),
         true},
        {"EmptyPolyline", std::make_shared<GisShapePolyline>(), false},
        {"Other", std::make_shared<ForeignShape>(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(topology.CheckShape(*c.shape), c.valid);
    }
}

TEST(GisTopologyFix, PolylineParts)
{
    const GisTopology topology;
    GisShapePolyline line = polyline({{{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 0}}, {{5, 5}}, {{7, 7}, {7, 7}}});
    line.setId(3);
    line.attributes().insert(QStringLiteral("k"), 1);
    const auto fixed = topology.FixShape(line);
    const auto* fixedLine = dynamic_cast<GisShapePolyline*>(fixed.get());
    ASSERT_NE(fixedLine, nullptr);
    ASSERT_EQ(fixedLine->parts().size(), 1);
    EXPECT_EQ(xy(fixedLine->parts().front()), xy(ring({{0, 0}, {1, 0}, {2, 0}})));
    EXPECT_EQ(fixed->id(), 3);
    EXPECT_EQ(fixed->attributes(), line.attributes());
    EXPECT_EQ(xy(dynamic_cast<GisShapePolyline*>(topology.ClearShape(line).get())->parts()), xy(fixedLine->parts()));

    const auto kept = topology.FixShapeEx(line, true);
    const auto* keptLine = dynamic_cast<GisShapePolyline*>(kept.get());
    ASSERT_EQ(keptLine->parts().size(), 3);
    EXPECT_EQ(xy(keptLine->parts()[1]), xy(ring({{5, 5}})));
    EXPECT_EQ(xy(keptLine->parts()[2]), xy(ring({{7, 7}})));
}

TEST(GisTopologyFix, PolygonRings)
{
    const GisTopology topology;
    GisShapePolygon shape = polygon({{{0, 0}, {1, 0}, {0, 0}}});
    shape.setId(6);
    const auto fixed = topology.FixShape(shape);
    const auto* fixedPolygon = dynamic_cast<GisShapePolygon*>(fixed.get());
    ASSERT_NE(fixedPolygon, nullptr);
    EXPECT_TRUE(fixedPolygon->parts().isEmpty());
    EXPECT_EQ(fixed->id(), 6);

    // The closed ring that loses its repeat keeps three points only when asked to.
    const GisShapePolygon repeated = polygon({{{0, 0}, {1, 0}, {1, 0}, {0, 0}}});
    EXPECT_TRUE(dynamic_cast<GisShapePolygon*>(topology.FixShape(repeated).get())->parts().isEmpty());
    GisTopology exact;
    exact.SetTolerance(0);
    const auto kept = exact.FixShapeEx(repeated, true);
    EXPECT_EQ(xy(dynamic_cast<GisShapePolygon*>(kept.get())->parts().front()), xy(ring({{0, 0}, {1, 0}, {0, 0}})));

    // Open rings are closed.
    const auto closed = topology.FixShape(polygon({{{0, 0}, {2, 0}, {2, 2}}}));
    EXPECT_EQ(xy(dynamic_cast<GisShapePolygon*>(closed.get())->parts().front()), xy(ring({{0, 0}, {2, 0}, {2, 2}, {0, 0}})));

    // Points are copied; unknown kinds are refused.
    const auto point = topology.FixShape(GisShapePoint(1, 2));
    EXPECT_EQ(dynamic_cast<GisShapePoint*>(point.get())->x(), 1.0);
    EXPECT_THROW(topology.FixShape(ForeignShape()), std::invalid_argument);
}

TEST(GisTopologyFix, FindAndDeleteLoops)
{
    const GisTopology topology;
    GisShapePolygon shape = square(0, 0, 1);
    shape.parts().append(FigureEight);
    // Equal lobes: zero area, already dropped by the repair step.
    shape.parts().append(ring({{10, 10}, {12, 12}, {12, 10}, {10, 12}, {10, 10}}));
    const auto cleaned = topology.FindAndDeleteLoops(shape);
    const auto* polygonResult = dynamic_cast<GisShapePolygon*>(cleaned.get());
    ASSERT_NE(polygonResult, nullptr);
    ASSERT_EQ(polygonResult->parts().size(), 1);
    EXPECT_EQ(xy(polygonResult->parts().front()), xy(squareRing(0, 0, 1)));

    const auto line = topology.FindAndDeleteLoops(polyline({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}));
    EXPECT_EQ(dynamic_cast<GisShapePolyline*>(line.get())->parts().front().size(), 4);
}

TEST(GisTopologyFix, BowTieBecomesItsTwoTriangles)
{
    const GisTopology topology;
    // The lobes have equal area, so the signed area is zero.
    const GisShapePolygon bowTie = polygon({{{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}});
    const auto fixed = topology.FixShape(bowTie);
    const auto* fixedPolygon = dynamic_cast<GisShapePolygon*>(fixed.get());
    ASSERT_NE(fixedPolygon, nullptr);
    ASSERT_EQ(fixedPolygon->parts().size(), 2);
    double total = 0.0;
    for (const auto& piece : fixedPolygon->parts()) {
        EXPECT_NEAR(std::fabs(signedArea(piece)), 1.0, 1e-9);
        total += std::fabs(signedArea(piece));
    }
    EXPECT_NEAR(total, 2.0, 1e-9);
}

TEST(GisTopologyCheck, NonFiniteVerticesAreInvalid)
{
    const GisTopology topology;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(topology.CheckShape(polygon({{{0, 0}, {4, 0}, {nan, 2}, {4, 4}, {0, 4}, {0, 0}}})));
    EXPECT_FALSE(topology.CheckShape(polygon({{{0, 0}, {4, 0}, {4, inf}, {0, 4}, {0, 0}}})));
    EXPECT_FALSE(topology.CheckShape(polyline({{{0, 0}, {nan, 1}, {2, 2}}})));
    EXPECT_TRUE(topology.CheckShape(polygon({{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}})));
}

TEST(GisTopologyCrossings, Cases)
{
    const GisTopology topology;
    const auto x = topology.GetCrossings(polyline({{{0, 0}, {2, 2}}}), polyline({{{0, 2}, {2, 0}}}));
    ASSERT_EQ(x.size(), 1);
    EXPECT_NEAR(x.front().x(), 1.0, 1e-12);
    EXPECT_NEAR(x.front().y(), 1.0, 1e-12);

    // A point on the shared vertex of two segments is listed once per segment.
    const auto twice = topology.GetCrossings(GisShapePoint(1, 0), polyline({{{0, 0}, {1, 0}, {1, 1}}}));
    ASSERT_EQ(twice.size(), 2);
    EXPECT_EQ(twice[0].x(), 1.0);
    const auto reversed = topology.GetCrossings(polyline({{{0, 0}, {1, 0}, {1, 1}}}), GisShapePoint(1, 0));
    EXPECT_EQ(reversed.size(), 2);

    EXPECT_EQ(topology.GetCrossings(GisShapePoint(1, 1), GisShapePoint(1, 1 + 1e-10)).size(), 1);
    EXPECT_TRUE(topology.GetCrossings(GisShapePoint(1, 1), GisShapePoint(1, 2)).isEmpty());
    EXPECT_TRUE(topology.GetCrossings(GisShapePoint(), polyline({{{0, 0}, {1, 0}}})).isEmpty());

    // Square edges against a line through two of its corners: each point once.
    const auto corners = topology.GetCrossings(square(0, 0, 2), polyline({{{-1, -1}, {3, 3}}}));
    EXPECT_EQ(corners.size(), 2);
}

} // namespace
