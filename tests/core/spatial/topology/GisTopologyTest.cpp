#include "core/spatial/topology/GisTopology.h"

#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace TopologyTest;
using Vantrel::Core::Topology::GisTopology;

namespace {

TEST(GisTopologyState, DefaultsAndTolerance)
{
    GisTopology topology;
    EXPECT_DOUBLE_EQ(topology.Tolerance(), 1e-9);
    EXPECT_FALSE(topology.ForceShapeFixing());
    topology.SetTolerance(-5);
    EXPECT_EQ(topology.Tolerance(), 0.0);
    topology.SetTolerance(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(topology.Tolerance(), 0.0);
    topology.SetTolerance(0.25);
    EXPECT_EQ(topology.Tolerance(), 0.25);
    topology.SetForceShapeFixing(true);
    EXPECT_TRUE(topology.ForceShapeFixing());
}

TEST(GisTopologyState, CopyAndMoveKeepSettingsAndCallback)
{
    GisTopology topology;
    topology.SetTolerance(0.5);
    topology.SetForceShapeFixing(true);
    int calls = 0;
    topology.SetBusyCallback([&calls](int, int) {
        ++calls;
        return true;
    });
    const GisShapePolygon a = square(0, 0, 1);
    topology.RelatePrepare(a);

    GisTopology copy(topology);
    EXPECT_EQ(copy.Tolerance(), 0.5);
    EXPECT_TRUE(copy.ForceShapeFixing());
    const QList<const GisShape*> list{&a, &a};
    copy.UnionOnList(list);
    EXPECT_EQ(calls, 2);

    GisTopology moved(std::move(copy));
    EXPECT_EQ(moved.Tolerance(), 0.5);
    moved.UnionOnList(list);
    EXPECT_EQ(calls, 4);

    GisTopology assigned;
    assigned = moved;
    assigned.UnionOnList(list);
    EXPECT_EQ(calls, 6);
    assigned.SetBusyCallback({});
    assigned.UnionOnList(list);
    EXPECT_EQ(calls, 6);
}

// One row: a pair of shapes, the eight predicates and the matrix.
struct PredicateCase {
    const char* name;
    std::shared_ptr<GisShape> a;
    std::shared_ptr<GisShape> b;
    bool equality, disjoint, intersect, touch, cross, within, contains, overlap;
    const char* matrix;
};

template <typename Shape>
std::shared_ptr<GisShape> share(Shape shape)
{
    return std::make_shared<Shape>(std::move(shape));
}

std::vector<PredicateCase> predicateCases()
{
    const auto big = share(square(0, 0, 10));
    const auto emptyPolygon = share(GisShapePolygon());
    const auto emptyLine = share(GisShapePolyline());
    const auto emptyPoint = share(GisShapePoint());
    // clang-format off
    return {
        {"SharedEdgeSquares", share(square(0, 0, 1)), share(square(1, 0, 1)),
         false, false, true, true, false, false, false, true, "F***T****"},
        {"CrossingPolylines", share(polyline({{{0, 0}, {2, 2}}})), share(polyline({{{0, 2}, {2, 0}}})),
         false, false, true, true, true, false, false, true, "F***T****"},
        {"PolylinesMeetAtEndpoint", share(polyline({{{0, 0}, {1, 0}}})), share(polyline({{{1, 0}, {1, 1}}})),
         false, false, true, true, false, false, false, true, "F***T****"},
        {"LineEntersPolygon", share(polyline({{{5, 5}, {15, 5}}})), big,
         false, false, true, false, true, false, false, false, "T*T******"},
        {"SamePolylines", share(polyline({{{0, 0}, {2, 0}}})), share(polyline({{{0, 0}, {2, 0}}})),
         true, false, true, false, false, false, false, false, "T*F**FFF*"},
        {"DisjointSquares", share(square(0, 0, 1)), share(square(5, 5, 1)),
         false, true, false, false, false, false, false, false, "FF*FF****"},
        {"SquareInsideSquare", share(square(2, 2, 2)), big,
         false, false, true, false, false, true, false, false, "T*F**F***"},
        {"SquareAroundSquare", big, share(square(2, 2, 2)),
         false, false, true, false, false, false, true, false, "T*****FF*"},
        {"OverlappingSquares", share(square(0, 0, 2)), share(square(1, 1, 2)),
         false, false, true, false, true, false, false, true, "T*T******"},
        {"PointInsidePolygon", share(GisShapePoint(5, 5)), big,
         false, false, true, false, false, true, false, false, "T*F**F***"},
        // A boundary point counts as within, which rules Touch out; its
        // one-point part meeting a segment counts as a crossing.
        {"PointOnPolygonBoundary", share(GisShapePoint(10, 5)), big,
         false, false, true, false, true, true, false, false, "T*T******"},
        // Both vertices lie in the arms, but the segment leaves through the notch.
        {"ConcavePolygonHoldsLineVertices",
         share(polyline({{{1, 1}, {1, 9}}})),
         share(polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 8}, {8, 8}, {8, 2}, {0, 2}}})),
         false, false, true, false, true, false, false, false, "T*T******"},
        {"EmptyPolygonAndSquare", emptyPolygon, big,
         false, true, false, false, false, false, false, false, "FF*FF****"},
        {"SquareAndEmptyPolygon", big, emptyPolygon,
         false, true, false, false, false, false, false, false, "FF*FF****"},
        {"TwoEmptyPolygons", emptyPolygon, share(GisShapePolygon()),
         true, true, false, false, false, false, false, false, "T*F**FFF*"},
        {"EmptyPolylineAndLine", emptyLine, share(polyline({{{0, 0}, {1, 1}}})),
         false, true, false, false, false, false, false, false, "FF*FF****"},
        {"EmptyPointAndPoint", emptyPoint, share(GisShapePoint(1, 1)),
         false, true, false, false, false, false, false, false, "FF*FF****"},
        {"EmptyPointAndEmptyPolygon", emptyPoint, emptyPolygon,
         false, true, false, false, false, false, false, false, "FF*FF****"},
        {"OnePointPolylineIsEmpty", share(polyline({{{5, 5}}})), big,
         false, true, false, false, false, false, false, false, "FF*FF****"},
    };
    // clang-format on
}

TEST(GisTopologyPredicates, TableOfPairs)
{
    const GisTopology topology;
    for (const PredicateCase& c : predicateCases()) {
        SCOPED_TRACE(c.name);
        const GisShape& a = *c.a;
        const GisShape& b = *c.b;
        EXPECT_EQ(topology.Equality(a, b), c.equality);
        EXPECT_EQ(topology.Disjoint(a, b), c.disjoint);
        EXPECT_EQ(topology.Intersect(a, b), c.intersect);
        EXPECT_EQ(topology.Touch(a, b), c.touch);
        EXPECT_EQ(topology.Cross(a, b), c.cross);
        EXPECT_EQ(topology.Within(a, b), c.within);
        EXPECT_EQ(topology.Contains(a, b), c.contains);
        EXPECT_EQ(topology.Overlap(a, b), c.overlap);
        EXPECT_EQ(topology.Relate(a, b), QString::fromLatin1(c.matrix));
        EXPECT_TRUE(topology.Relate(a, b, QString::fromLatin1(c.matrix)));
    }
}

TEST(GisTopologyPredicates, WithinFailsWhereASegmentLeaves)
{
    // The segment (1,1)-(1,9) leaves the U through its notch, though both
    // of its vertices lie inside; a line within one arm stays within.
    const GisTopology topology;
    const GisShapePolygon u = polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 8}, {8, 8}, {8, 2}, {0, 2}}});
    const GisShapePolyline line = polyline({{{1, 1}, {1, 9}}});
    EXPECT_FALSE(topology.Within(line, u));
    EXPECT_FALSE(topology.Contains(u, line));
    EXPECT_FALSE(topology.Overlap(u, line));
    const GisShapePolyline inArm = polyline({{{9, 1}, {9, 9}}});
    EXPECT_TRUE(topology.Within(inArm, u));
    EXPECT_TRUE(topology.Contains(u, inArm));
}

TEST(GisTopologyPredicates, ToleranceZeroAgainstDefault)
{
    const GisShapePolygon a = square(0, 0, 1);
    const GisShapePolygon b = polygon({{{1 + 5e-10, 0}, {2, 0}, {2, 1}, {1 + 5e-10, 1}}});
    const GisShapePolyline l1 = polyline({{{0, 0}, {1, 1}}});
    const GisShapePolyline l2 = polyline({{{0, 0}, {1, 1 + 1e-10}}});

    const GisTopology byDefault;
    EXPECT_FALSE(byDefault.Disjoint(a, b));
    EXPECT_TRUE(byDefault.Touch(a, b));
    EXPECT_EQ(byDefault.Relate(a, b), QStringLiteral("F***T****"));
    EXPECT_TRUE(byDefault.Equality(l1, l2));
    EXPECT_EQ(byDefault.Relate(l1, l2), QStringLiteral("T*F**FFF*"));

    GisTopology exact;
    exact.SetTolerance(0);
    EXPECT_TRUE(exact.Disjoint(a, b));
    EXPECT_FALSE(exact.Touch(a, b));
    EXPECT_EQ(exact.Relate(a, b), QStringLiteral("FF*FF****"));
    EXPECT_FALSE(exact.Equality(l1, l2));
    EXPECT_TRUE(exact.Equality(l1, l1));
    // Exact coincidence still meets: the shared edge lies on both squares.
    EXPECT_TRUE(exact.Touch(square(0, 0, 1), square(1, 0, 1)));
}

TEST(GisTopologyPredicates, EmptyShapesInEveryPredicate)
{
    const GisTopology topology;
    const std::vector<std::shared_ptr<GisShape>> empties{share(GisShapePoint()), share(GisShapePolyline()),
                                                          share(GisShapePolygon()),
                                                          share(polygon({{{1, 1}}})), share(polyline({{}}))};
    const std::vector<std::shared_ptr<GisShape>> solids{share(GisShapePoint(1, 1)),
                                                         share(polyline({{{0, 0}, {2, 2}}})), share(square(0, 0, 2))};
    for (const auto& e : empties) {
        for (const auto& s : solids) {
            for (const auto& [a, b] : {std::pair{e, s}, std::pair{s, e}}) {
                EXPECT_FALSE(topology.Equality(*a, *b));
                EXPECT_TRUE(topology.Disjoint(*a, *b));
                EXPECT_FALSE(topology.Intersect(*a, *b));
                EXPECT_FALSE(topology.Touch(*a, *b));
                EXPECT_FALSE(topology.Cross(*a, *b));
                EXPECT_FALSE(topology.Within(*a, *b));
                EXPECT_FALSE(topology.Contains(*a, *b));
                EXPECT_FALSE(topology.Overlap(*a, *b));
                EXPECT_EQ(topology.Relate(*a, *b), QStringLiteral("FF*FF****"));
            }
        }
    }
}

TEST(GisTopologyRelate, PatternMatching)
{
    const GisTopology topology;
    const GisShapePolyline a = polyline({{{0, 0}, {1, 0}, {2, 1}}});
    EXPECT_TRUE(topology.Relate(a, a, QStringLiteral("T*F**FFF*")));
    EXPECT_FALSE(topology.Relate(a, a, QStringLiteral("FF*FF****")));
    EXPECT_TRUE(topology.Relate(a, a, QStringLiteral("T")));
    EXPECT_TRUE(topology.Relate(a, a, QString()));
    // A '*' cell of the matrix satisfies '*' and 'T' but no digit or 'F'.
    EXPECT_TRUE(topology.Relate(a, a, QStringLiteral("TT")));
    EXPECT_FALSE(topology.Relate(a, a, QStringLiteral("T0")));
    EXPECT_FALSE(topology.Relate(a, a, QStringLiteral("TF")));
    // Longer patterns are compared up to the matrix length only.
    EXPECT_TRUE(topology.Relate(a, a, QStringLiteral("T*F**FFF*0000")));
}

TEST(GisTopologyLists, FindSameOnList)
{
    const GisTopology topology;
    const GisShapePolyline line = polyline({{{0, 0}, {1, 0}, {1, 1}}});
    const GisShapePolyline reversed = polyline({{{1, 1}, {1, 0}, {0, 0}}});
    const GisShapePolygon sameVerticesPolygon = polygon({{{0, 0}, {1, 0}, {1, 1}}});
    const GisShapePolyline copy = line;
    const QList<const GisShape*> list{nullptr, &reversed, &sameVerticesPolygon, &copy, &line};
    EXPECT_EQ(topology.FindSameOnList(list, line), 3);
    EXPECT_EQ(topology.FindSameOnList({nullptr, &reversed}, line), -1);
    EXPECT_EQ(topology.FindSameOnList({}, line), -1);

    int index = 42;
    EXPECT_TRUE(topology.ArcFind(line, {nullptr, &reversed, &copy}, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(topology.ArcFind(line, {&reversed}, index));
    EXPECT_EQ(index, -1);
}

} // namespace
