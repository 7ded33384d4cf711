#include "core/spatial/topology/GisTopology.h"

#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TopologyTest;
using Vantrel::Core::Topology::GisTopology;

namespace {

const GisShapePolygon& arcsPolygon(const std::unique_ptr<GisShape>& shape)
{
    return dynamic_cast<const GisShapePolygon&>(*shape);
}

TEST(GisTopologySplit, SquareIntoHalves)
{
    const GisTopology topology;
    GisShapePolygon shape = polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    shape.setId(4);
    shape.attributes().insert(QStringLiteral("k"), 2);
    const auto pieces = topology.SplitByArc(shape, polyline({{{-1, 5}, {11, 5}}}));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(xy(arcsPolygon(pieces[0]).parts().front()), xy(ring({{0, 5}, {0, 0}, {10, 0}, {10, 5}, {0, 5}})));
    EXPECT_EQ(xy(arcsPolygon(pieces[1]).parts().front()), xy(ring({{10, 5}, {10, 10}, {0, 10}, {0, 5}, {10, 5}})));
    for (const auto& piece : pieces) {
        EXPECT_DOUBLE_EQ(std::fabs(signedArea(arcsPolygon(piece).parts().front())), 50.0);
        EXPECT_EQ(piece->id(), 4);
        EXPECT_EQ(piece->attributes(), shape.attributes());
    }
}

TEST(GisTopologySplit, BentArcKeepsItsInnerVertices)
{
    const GisTopology topology;
    const auto pieces = topology.SplitByArc(square(0, 0, 10), polyline({{{5, -1}, {5, 5}, {11, 5}}}));
    ASSERT_EQ(pieces.size(), 2u);
    const double a = std::fabs(signedArea(arcsPolygon(pieces[0]).parts().front()));
    const double b = std::fabs(signedArea(arcsPolygon(pieces[1]).parts().front()));
    EXPECT_DOUBLE_EQ(a + b, 100.0);
    EXPECT_DOUBLE_EQ(std::min(a, b), 25.0);
}

TEST(GisTopologySplit, GivesUp)
{
    const GisTopology topology;
    GisShapePolygon shape = polygon({{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}});
    shape.setId(2);
    const auto fixedRing = ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});

    // Four crossings, one crossing: the fixed polygon alone.
    const auto zigzag = topology.SplitByArc(shape, polyline({{{-1, 2}, {11, 2}, {11, 8}, {-1, 8}}}));
    ASSERT_EQ(zigzag.size(), 1u);
    EXPECT_EQ(xy(arcsPolygon(zigzag[0]).parts().front()), xy(fixedRing));
    EXPECT_EQ(zigzag[0]->id(), 2);
    const auto once = topology.SplitByArc(shape, polyline({{{5, 5}, {15, 5}}}));
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(xy(arcsPolygon(once[0]).parts().front()), xy(fixedRing));

    // Missing the polygon entirely: an unchanged clone.
    const auto missed = topology.SplitByArc(shape, polyline({{{20, 20}, {30, 30}}}));
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(xy(arcsPolygon(missed[0]).parts()), xy(shape.parts()));

    // A polyline is not split, only fixed.
    const auto line = topology.SplitByArc(polyline({{{0, 0}, {0, 0}, {10, 0}}}), polyline({{{5, -1}, {5, 1}}}));
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(xy(dynamic_cast<GisShapePolyline*>(line[0].get())->parts().front()), xy(ring({{0, 0}, {10, 0}})));
}

TEST(GisTopologyArcs, MakeConnectedJoins)
{
    const GisTopology topology;
    GisShapePolyline base = polyline({{{0, 0}, {1, 0}}});
    base.setId(8);
    const struct {
        const char* name;
        GisShapePolyline arc;
        Ring expected;
    } cases[] = {
        {"LastToFirst", polyline({{{1, 0}, {2, 0}, {3, 1}}}), ring({{0, 0}, {1, 0}, {2, 0}, {3, 1}})},
        {"LastToLast", polyline({{{2, 0}, {1, 0}}}), ring({{0, 0}, {1, 0}, {2, 0}})},
        {"FirstToLast", polyline({{{-2, 1}, {-1, 0}, {0, 0}}}), ring({{-2, 1}, {-1, 0}, {0, 0}, {1, 0}})},
        {"FirstToFirst", polyline({{{0, 0}, {-1, 0}, {-2, 1}}}), ring({{-2, 1}, {-1, 0}, {0, 0}, {1, 0}})},
        {"NoEnd", polyline({{{5, 5}, {6, 6}}}), ring({{0, 0}, {1, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto joined = topology.ArcMakeConnected(base, {nullptr, &c.arc});
        ASSERT_EQ(joined->parts().size(), 1);
        EXPECT_EQ(xy(joined->parts().front()), xy(c.expected));
        EXPECT_EQ(joined->id(), 8);
    }

    // Later arcs see ends already extended; each arc part joins one part only.
    const GisShapePolyline first = polyline({{{1, 0}, {2, 0}}});
    const GisShapePolyline second = polyline({{{2, 0}, {3, 0}}});
    const auto chained = topology.ArcMakeConnected(base, {&first, &second});
    EXPECT_EQ(xy(chained->parts().front()), xy(ring({{0, 0}, {1, 0}, {2, 0}, {3, 0}})));

    const GisShapePolyline twoParts = polyline({{{0, 0}, {1, 0}}, {{1, 0}, {1, 5}}});
    const GisShapePolyline bridge = polyline({{{1, 0}, {1, -1}}});
    const auto once = topology.ArcMakeConnected(twoParts, {&bridge});
    EXPECT_EQ(xy(once->parts()[0]), xy(ring({{0, 0}, {1, 0}, {1, -1}})));
    EXPECT_EQ(xy(once->parts()[1]), xy(ring({{1, 0}, {1, 5}})));
}

TEST(GisTopologyArcs, SplitOnCross)
{
    const GisTopology topology;
    GisShapePolyline line = polyline({{{0, 0}, {10, 0}}});
    line.setId(5);
    const GisShapePolyline cutter = polyline({{{5, -1}, {5, 1}}});
    const auto split = topology.ArcSplitOnCross(line, {nullptr, &cutter});
    ASSERT_EQ(split->parts().size(), 2);
    EXPECT_EQ(xy(split->parts()[0]), xy(ring({{0, 0}, {5, 0}})));
    EXPECT_EQ(xy(split->parts()[1]), xy(ring({{5, 0}, {10, 0}})));
    EXPECT_EQ(split->id(), 5);

    const GisShapePolyline touching = polyline({{{10, 0}, {10, 5}}});
    const auto whole = topology.ArcSplitOnCross(line, {&touching});
    ASSERT_EQ(whole->parts().size(), 1);
    EXPECT_EQ(xy(whole->parts()[0]), xy(line.parts()[0]));

    // One split per segment, even when two cutters cross it.
    const GisShapePolyline twoCutters = polyline({{{3, -1}, {3, 1}}, {{7, -1}, {7, 1}}});
    const auto onePerSegment = topology.ArcSplitOnCross(line, {&twoCutters});
    ASSERT_EQ(onePerSegment->parts().size(), 2);
    EXPECT_EQ(xy(onePerSegment->parts()[0]), xy(ring({{0, 0}, {3, 0}})));

    const auto multiSegment = topology.ArcSplitOnCross(polyline({{{0, 0}, {4, 0}, {4, 4}}}),
                                                       {&twoCutters});
    ASSERT_EQ(multiSegment->parts().size(), 2);
    EXPECT_EQ(xy(multiSegment->parts()[1]), xy(ring({{3, 0}, {4, 0}, {4, 4}})));
}

} // namespace
