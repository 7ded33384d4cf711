#include "core/spatial/topology/GisTopology.h"

#include "OgrOracle.h"
#include "TopologyTestSupport.h"

#include <QCoreApplication>

#include <ogr_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>

using namespace TopologyTest;
using Vantrel::Core::Topology::GisTopology;
using Vantrel::Core::Topology::GisTopologyCombineType;

namespace {

const GisShapePolygon& asPolygon(const std::unique_ptr<GisShape>& shape)
{
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape.get());
    if (!polygon)
        throw std::logic_error("result is not a polygon");
    return *polygon;
}

GisShapePolygon withIdentity(GisShapePolygon shape, int id)
{
    shape.setId(id);
    shape.attributes().insert(QStringLiteral("name"), QStringLiteral("shape %1").arg(id));
    return shape;
}

std::unique_ptr<GisShape> overlay(const GisTopology& topology, const GisShape& a, const GisShape& b,
                                  Operation operation)
{
    return topology.Combine(a, b, static_cast<GisTopologyCombineType>(static_cast<int>(operation)));
}

TEST(GisTopologyOverlay, WorksWithoutGuiApplication)
{
    // This executable uses the plain GoogleTest main: no Qt application.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const GisTopology topology;
    const auto united = topology.Union(square(0, 0, 2), square(1, 1, 2));
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(united)), 7.0);
    const auto hull = topology.MakeBuffer(square(0, 0, 2), 1, 4);
    EXPECT_FALSE(hull->isEmpty());
}

struct SquarePairCase {
    const char* name;
    GisShapePolygon a;
    GisShapePolygon b;
    double unionArea, intersectionArea, differenceArea, symmetricalArea;
};

TEST(GisTopologyOverlay, SquarePairsByArea)
{
    const std::vector<SquarePairCase> cases{
        {"Overlapping", square(0, 0, 2), square(1, 1, 2), 7, 1, 3, 6},
        {"Contained", square(0, 0, 4), square(1, 1, 2), 16, 4, 12, 12},
        {"Containing", square(1, 1, 2), square(0, 0, 4), 16, 4, 0, 12},
        {"Disjoint", square(0, 0, 1), square(3, 3, 1), 2, 0, 1, 2},
        {"SharedEdge", square(0, 0, 1), square(1, 0, 1), 2, 0, 1, 2},
        {"CornerTouch", square(0, 0, 1), square(1, 1, 1), 2, 0, 1, 2},
        {"Identical", square(0, 0, 3), square(0, 0, 3), 9, 9, 0, 0},
        {"OppositeOrientations", square(0, 0, 2, false), square(1, 0, 2), 6, 2, 2, 4},
        {"UtmOverlapping", square(500000, 5000000, 2000), square(501000, 5001000, 2000), 7e6, 1e6, 3e6, 6e6},
    };
    const GisTopology topology;
    for (const SquarePairCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double expected[] = {c.unionArea, c.intersectionArea, c.differenceArea, c.symmetricalArea};
        for (int op = 0; op < 4; ++op) {
            SCOPED_TRACE(op);
            const auto result = overlay(topology, c.a, c.b, static_cast<Operation>(op));
            const double area = windingArea(asPolygon(result));
            EXPECT_NEAR(area, expected[op], 1e-9 * std::max(1.0, expected[op]));
            if (ogrHasGeos()) {
                const auto oracle = ogrOverlay(ringPolygon(c.a.parts().front()), ringPolygon(c.b.parts().front()),
                                               static_cast<Operation>(op));
                EXPECT_NEAR(area, ogrArea(oracle.get()), 1e-9 * std::max(1.0, expected[op]));
            }
        }
    }
}

TEST(GisTopologyOverlay, InputVerticesComeBackBitIdentical)
{
    // The working frame shifts and scales by powers of two, so vertices of
    // the operands survive the round trip unchanged.
    const GisTopology topology;
    const struct {
        const char* name;
        GisShapePolygon a;
        GisShapePolygon b;
    } cases[] = {
        {"Utm", square(500000.123, 5000000.456, 1000.5), square(503000.789, 5002000.321, 700.25)},
        {"Degrees", square(12.3456789, 45.6789012, 1.5e-6), square(12.3456809, 45.6789032, 1.1e-6)},
        {"Unit", square(0.1, 0.2, 0.3), square(-0.7, -0.9, 0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto united = topology.Union(c.a, c.b);
        const GisShapePolygon& shape = asPolygon(united);
        ASSERT_EQ(shape.parts().size(), 2);
        std::set<std::pair<double, double>> expected;
        for (const GisShapePolygon* operand : {&c.a, &c.b}) {
            for (const GisShapePoint& p : operand->parts().front())
                expected.insert({p.x(), p.y()});
        }
        for (const Ring& r : shape.parts()) {
            for (const GisShapePoint& p : r)
                EXPECT_TRUE(expected.count({p.x(), p.y()})) << p.x() << " " << p.y();
        }
    }
}

TEST(GisTopologyOverlay, NonFiniteCoordinatesDoNotBreakOverlays)
{
    const GisTopology topology;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        GisShapePolygon a = square(0, 0, 2);
        a.parts().front().insert(2, GisShapePoint(bad, 1));
        for (int op = 0; op < 4; ++op) {
            const auto result = overlay(topology, a, square(1, 1, 2), static_cast<Operation>(op));
            EXPECT_NE(dynamic_cast<GisShapePolygon*>(result.get()), nullptr);
        }
    }
}

TEST(GisTopologyOverlay, PathResultsCarryFirstOperandIdentity)
{
    const GisTopology topology;
    const GisShapePolygon a = withIdentity(square(0, 0, 1), 7);
    const GisShapePolygon b = withIdentity(square(3, 3, 1), 9);

    const auto united = topology.Union(a, b);
    EXPECT_EQ(asPolygon(united).parts().size(), 2);
    EXPECT_EQ(united->id(), 7);
    EXPECT_EQ(united->attributes(), a.attributes());

    const auto intersection = topology.Intersection(a, b);
    EXPECT_TRUE(asPolygon(intersection).parts().isEmpty());
    EXPECT_EQ(intersection->id(), 7);
    EXPECT_EQ(intersection->attributes(), a.attributes());

    const GisShapePolygon cover = withIdentity(square(-1, -1, 5), 3);
    const auto difference = topology.Difference(a, cover);
    EXPECT_TRUE(asPolygon(difference).parts().isEmpty());
    EXPECT_EQ(difference->id(), 7);
    EXPECT_EQ(difference->attributes(), a.attributes());
}

TEST(GisTopologyOverlay, MixedKindsDecidedByPredicates)
{
    const GisTopology topology;
    GisShapePolyline inside = polyline({{{1, 1}, {2, 2}}});
    inside.setId(5);
    inside.attributes().insert(QStringLiteral("k"), 1);
    const GisShapePolygon big = withIdentity(square(0, 0, 10), 2);

    const auto covered = topology.Difference(inside, big);
    ASSERT_NE(dynamic_cast<GisShapePolyline*>(covered.get()), nullptr);
    EXPECT_TRUE(covered->isEmpty());
    EXPECT_EQ(covered->id(), 0);
    EXPECT_TRUE(covered->attributes().isEmpty());

    // A line that leaves the polygon keeps the stretch outside it.
    GisShapePolyline crossing = polyline({{{5, 5}, {15, 5}}});
    crossing.setId(6);
    const auto outside = topology.Difference(crossing, big);
    ASSERT_NE(dynamic_cast<GisShapePolyline*>(outside.get()), nullptr);
    EXPECT_EQ(outside->id(), 6);
    EXPECT_EQ(xy(dynamic_cast<GisShapePolyline*>(outside.get())->parts()), xy(polyline({{{10, 5}, {15, 5}}}).parts()));

    GisShapePoint point(5, 5);
    const auto clone = topology.Union(point, big);
    EXPECT_EQ(clone->id(), 2);
    EXPECT_EQ(xy(asPolygon(clone).parts()), xy(big.parts()));

    const auto hull = topology.Union(GisShapePoint(20, 5), big);
    const auto expectedHull = topology.ConvexHull(GisShapePoint(20, 5), big);
    EXPECT_EQ(xy(asPolygon(hull).parts()), xy(expectedHull->parts()));
    EXPECT_EQ(hull->id(), 0);

    GisShapePolyline first = polyline({{{0, 0}, {1, 0}}});
    first.setId(4);
    first.attributes().insert(QStringLiteral("a"), 1);
    const GisShapePolyline second = polyline({{{5, 5}, {6, 6}}});
    const auto lines = topology.Union(first, second);
    const auto* joined = dynamic_cast<GisShapePolyline*>(lines.get());
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->parts().size(), 2);
    EXPECT_EQ(joined->id(), 0);
    EXPECT_EQ(joined->attributes(), first.attributes());

    // Empty operand: the other one is cloned.
    const auto fromEmpty = topology.Union(GisShapePolygon(), big);
    EXPECT_EQ(fromEmpty->id(), 2);
}

TEST(GisTopologyOverlay, IntersectionOfLines)
{
    const GisTopology topology;
    const auto x = topology.Intersection(polyline({{{0, 0}, {2, 2}}}), polyline({{{0, 2}, {2, 0}}}));
    const auto* point = dynamic_cast<GisShapePoint*>(x.get());
    ASSERT_NE(point, nullptr);
    EXPECT_NEAR(point->x(), 1.0, 1e-12);
    EXPECT_NEAR(point->y(), 1.0, 1e-12);

    const auto several = topology.Intersection(polyline({{{0, 0}, {10, 0}}}),
                                               polyline({{{5, 0}, {15, 0}}, {{2, -1}, {2, 1}}}));
    const auto* line = dynamic_cast<GisShapePolyline*>(several.get());
    ASSERT_NE(line, nullptr);
    // The shared stretch; the lone crossing point at (2 0) has no place in a
    // line result.
    ASSERT_EQ(line->parts().size(), 1);
    EXPECT_EQ(xy(line->parts()), xy(polyline({{{5, 0}, {10, 0}}}).parts()));

    const auto none = topology.Intersection(polyline({{{0, 0}, {1, 0}}}), polyline({{{0, 5}, {1, 5}}}));
    EXPECT_NE(dynamic_cast<GisShapePolyline*>(none.get()), nullptr);
    EXPECT_TRUE(none->isEmpty());
}

TEST(GisTopologyOverlay, DegenerateRingsInThePathRoute)
{
    const GisTopology topology;
    // A two-point ring is dropped; an unclosed triangle is closed and used.
    const GisShapePolygon a = polygon({{{0, 0}, {1, 0}, {0, 0}}, {{0, 0}, {4, 0}, {0, 4}}});
    const auto united = topology.Union(a, square(10, 10, 1));
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(united)), 9.0);

    // Only dropped rings: the polygon is not empty as a shape, but the path is.
    GisShapePolygon degenerate = withIdentity(polygon({{{0, 0}, {1, 0}, {0, 0}}}), 8);
    const auto difference = topology.Difference(degenerate, square(0, 0, 1));
    EXPECT_TRUE(asPolygon(difference).parts().isEmpty());
    EXPECT_EQ(difference->id(), 8);
    const auto unitedWithDegenerate = topology.Union(degenerate, square(5, 5, 2));
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(unitedWithDegenerate)), 4.0);
}

// A ring inside another is a hole whichever way it winds, as the map draws it.
TEST(GisTopologyOverlay, InputHolesAreHolesWhateverTheirOrientation)
{
    const GisTopology topology;
    const GisShapePolygon probe = square(-1, -1, 12);
    for (const bool sameWay : {false, true}) {
        GisShapePolygon holed = square(0, 0, 10);
        holed.parts().append(squareRing(3, 3, 4, sameWay));
        EXPECT_DOUBLE_EQ(windingArea(asPolygon(topology.Intersection(holed, probe))), 84.0) << sameWay;
        EXPECT_DOUBLE_EQ(windingArea(asPolygon(topology.Intersection(holed, square(4, 4, 2)))), 0.0) << sameWay;
    }
}

TEST(GisTopologyOverlay, CombineDispatch)
{
    const GisTopology topology;
    const GisShapePolygon a = withIdentity(square(0, 0, 2), 1);
    const GisShapePolygon b = square(1, 1, 2);
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(topology.Combine(a, b, GisTopologyCombineType::Union))), 7.0);
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(topology.Combine(a, b, GisTopologyCombineType::Intersection))), 1.0);
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(topology.Combine(a, b, GisTopologyCombineType::Difference))), 3.0);
    EXPECT_DOUBLE_EQ(
        windingArea(asPolygon(topology.Combine(a, b, GisTopologyCombineType::SymmetricalDifference))), 6.0);

    const auto other = topology.Combine(a, b, static_cast<GisTopologyCombineType>(7));
    EXPECT_TRUE(asPolygon(other).parts().isEmpty());
    EXPECT_EQ(other->id(), 0);
    const auto otherLine = topology.Combine(polyline({{{0, 0}, {1, 1}}}), b, static_cast<GisTopologyCombineType>(-1));
    EXPECT_NE(dynamic_cast<GisShapePolyline*>(otherLine.get()), nullptr);
}

TEST(GisTopologyOverlay, SymmetricalDifferenceOfMixedKinds)
{
    const GisTopology topology;
    // Both differences keep their operand whole; their union is the hull.
    const auto result = topology.SymmetricalDifference(GisShapePoint(20, 20), square(0, 0, 1));
    EXPECT_EQ(xy(asPolygon(result).parts()), xy(topology.ConvexHull(GisShapePoint(20, 20), square(0, 0, 1))->parts()));
}

TEST(GisTopologyOverlay, UnsupportedShapesThrowWhenCloned)
{
    const GisTopology topology;
    const ForeignShape other;
    try {
        topology.Union(GisShapePolygon(), other);
        FAIL() << "expected an exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unsupported shape type.");
    }
    EXPECT_THROW(topology.UnionOnList({&other}), std::invalid_argument);
    EXPECT_THROW(topology.Difference(other, square(5, 5, 1)), std::invalid_argument);
}

// A union's outer rings reach every codec as separate polygons: OGR reads
// the WKT, WKB and GeoJSON of the result as a multi-polygon of the right area.
TEST(GisTopologyOverlay, UnionOfSeparateAreasWritesMultiPolygons)
{
    struct Case {
        const char* name;
        GisShapePolygon a;
        GisShapePolygon b;
        double area;
    };
    const Case cases[] = {
        {"two disjoint squares", square(0, 0, 1), square(3, 3, 2), 5.0},
        {"island inside a hole", polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {2, 8}, {8, 8}, {8, 2}}}),
         square(4, 4, 2), 68.0},
    };
    GisTopology topology;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto united = topology.UnionOnList({&c.a, &c.b});
        const QByteArray wkt = united->toWkt().toUtf8();
        const QByteArray wkb = united->toWkb();
        const QByteArray json = united->toGeoJson().toUtf8();
        OGRGeometryH fromWkt = nullptr;
        char* cursor = const_cast<char*>(wkt.constData());
        ASSERT_EQ(OGR_G_CreateFromWkt(&cursor, nullptr, &fromWkt), OGRERR_NONE);
        OGRGeometryH fromWkb = nullptr;
        ASSERT_EQ(OGR_G_CreateFromWkb(wkb.constData(), nullptr, &fromWkb, static_cast<int>(wkb.size())),
                  OGRERR_NONE);
        OGRGeometryH fromJson = OGR_G_CreateGeometryFromJson(json.constData());
        ASSERT_NE(fromJson, nullptr);
        for (OGRGeometryH geometry : {fromWkt, fromWkb, fromJson}) {
            EXPECT_EQ(wkbFlatten(OGR_G_GetGeometryType(geometry)), wkbMultiPolygon);
            EXPECT_EQ(OGR_G_GetGeometryCount(geometry), 2);
            EXPECT_NEAR(OGR_G_Area(geometry), c.area, 1e-9);
            OGR_G_DestroyGeometry(geometry);
        }
    }
}

TEST(GisTopologyOverlay, UnionOnList)
{
    GisTopology topology;
    const auto none = topology.UnionOnList({});
    EXPECT_NE(dynamic_cast<GisShapePolygon*>(none.get()), nullptr);
    EXPECT_TRUE(none->isEmpty());

    const GisShapePolygon a = withIdentity(square(0, 0, 2), 1);
    const GisShapePolygon b = square(1, 1, 2);
    const GisShapePolygon c = square(10, 10, 1);
    const auto all = topology.UnionOnList({nullptr, &a, nullptr, &b, &c});
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(all)), 8.0);
    EXPECT_EQ(all->id(), 1);

    // Degenerate entries first: the identity is the first entry with area.
    const GisShapePolygon flat = withIdentity(polygon({{{0, 0}, {1, 0}, {0, 0}}}), 7);
    const GisShapePolygon line = withIdentity(polygon({{{0, 0}, {1, 1}, {2, 2}, {0, 0}}}), 8);
    const auto afterDegenerate = topology.UnionOnList({&flat, &line, &b, &a});
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(afterDegenerate)), 7.0);
    EXPECT_EQ(afterDegenerate->id(), b.id());
    EXPECT_EQ(afterDegenerate->attributes(), b.attributes());
    const GisShapePolygon named = withIdentity(square(5, 5, 1), 9);
    EXPECT_EQ(topology.UnionOnList({&flat, &line, &named, &a})->id(), 9);

    QList<std::pair<int, int>> calls;
    topology.SetBusyCallback([&calls](int current, int total) {
        calls.append({current, total});
        return false;
    });
    const auto stopped = topology.UnionOnList({&a, &b, &c});
    EXPECT_TRUE(stopped->isEmpty());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.front(), std::make_pair(1, 3));

    // A stop keeps the union of the entries before it.
    calls.clear();
    topology.SetBusyCallback([&calls](int current, int total) {
        calls.append({current, total});
        return current < 3;
    });
    const auto partial = topology.UnionOnList({&a, &b, &c});
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(partial)), 7.0);
    EXPECT_EQ(calls.size(), 3);

    // A throwing callback counts as a request to stop.
    topology.SetBusyCallback([](int current, int) -> bool {
        if (current == 2)
            throw std::runtime_error("stop");
        return true;
    });
    const auto thrown = topology.UnionOnList({&a, &b, &c});
    EXPECT_DOUBLE_EQ(windingArea(asPolygon(thrown)), 4.0);
}

TEST(GisTopologyOverlay, UnionOnListLongListMatchesTheFold)
{
    // Overlapping chains, a far square and nulls: more entries than one
    // merge level, so every level of the cascade is reached.
    QList<GisShapePolygon> squares;
    for (int i = 0; i < 11; ++i)
        squares.append(withIdentity(square(1.5 * i, (i % 3) * 0.5, 2), 100 + i));
    squares.append(square(40, 40, 1));
    QList<const GisShape*> list;
    for (const GisShapePolygon& s : squares) {
        list.append(&s);
        if (list.size() % 4 == 0)
            list.append(nullptr);
    }
    const qsizetype size = list.size();

    for (const int stopAt : {1, 2, 5, 8, 13, 100}) {
        SCOPED_TRACE(stopAt);
        GisTopology fold;
        std::unique_ptr<GisShape> expected;
        // The callback's false answer at entry stopAt leaves the ones before it.
        const qsizetype merged = stopAt > size ? size : stopAt - 1;
        for (qsizetype i = 0; i < merged; ++i) {
            if (!list[i])
                continue;
            const auto& polygon = static_cast<const GisShapePolygon&>(*list[i]);
            expected = expected ? fold.Union(*expected, polygon) : std::make_unique<GisShapePolygon>(polygon);
        }

        GisTopology topology;
        QList<std::pair<int, int>> calls;
        topology.SetBusyCallback([&calls, stopAt](int current, int total) {
            calls.append({current, total});
            return current < stopAt;
        });
        const auto united = topology.UnionOnList(list);
        const qsizetype expectedCalls = std::min<qsizetype>(stopAt, size);
        ASSERT_EQ(calls.size(), expectedCalls);
        for (qsizetype i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i], std::make_pair(static_cast<int>(i + 1), static_cast<int>(size)));
        if (!expected) {
            EXPECT_TRUE(united->isEmpty());
            continue;
        }
        EXPECT_NEAR(windingArea(asPolygon(united)), windingArea(asPolygon(expected)), 1e-9);
        EXPECT_EQ(united->id(), 100);
    }
}

TEST(GisTopologyOverlay, UnionOnListAcrossManyCellsMatchesTheFoldAndGeos)
{
    // Enough scattered entries for the list to be split into cells and the
    // cells merged along their seams; a frame with a hole sits across them.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> place(0.0, 60.0);
    std::uniform_real_distribution<double> size(1.0, 4.0);
    QList<GisShapePolygon> shapes;
    for (int i = 0; i < 160; ++i)
        shapes.append(square(place(random), place(random), size(random)));
    shapes.insert(40, polygon({{{20, 20}, {40, 20}, {40, 40}, {20, 40}, {20, 20}},
                               {{25, 25}, {25, 35}, {35, 35}, {35, 25}, {25, 25}}}));
    shapes.front() = withIdentity(shapes.front(), 7);
    QList<const GisShape*> list;
    for (const GisShapePolygon& shape : shapes)
        list.append(&shape);

    for (const int stopAt : {90, 1000}) {
        SCOPED_TRACE(stopAt);
        const qsizetype merged = std::min<qsizetype>(stopAt - 1, list.size());
        GisTopology fold;
        std::unique_ptr<GisShape> expected = std::make_unique<GisShapePolygon>(shapes.front());
        OgrGeometryPtr geos = std::make_unique<OGRPolygon>();
        for (qsizetype i = 0; i < merged; ++i) {
            if (i > 0)
                expected = fold.Union(*expected, *list[i]);
            if (ogrHasGeos())
                geos.reset(geos->Union(windingRegion(shapes[i]).get()));
        }
        GisTopology topology;
        topology.SetBusyCallback([stopAt](int current, int) { return current < stopAt; });
        const auto united = topology.UnionOnList(list);
        EXPECT_EQ(united->id(), 7);
        const double area = windingArea(asPolygon(united));
        EXPECT_NEAR(area, windingArea(asPolygon(expected)), 1e-6);
        if (ogrHasGeos())
            EXPECT_NEAR(area, ogrArea(geos.get()), 1e-6);
    }
}

} // namespace
