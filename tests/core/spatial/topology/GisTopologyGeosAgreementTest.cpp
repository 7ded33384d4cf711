// Predicates and overlays on the shapes where a vertex-only reading goes
// wrong (parts apart, holes of either winding, segments that leave a
// polygon, a shared vertex written a hair apart), checked against GEOS
// through OGR on the same shapes.
#include "OgrOracle.h"

#include "core/spatial/topology/GisTopology.h"

#include <ogr_geometry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace TopologyTest {
namespace {

using Vantrel::Core::Topology::GisTopology;

std::unique_ptr<GisShape> shapeFromWkt(const char* wkt)
{
    const QString text = QString::fromLatin1(wkt);
    std::unique_ptr<GisShape> shape;
    if (text.startsWith(QLatin1String("POINT")))
        shape = std::make_unique<GisShapePoint>();
    else if (text.contains(QLatin1String("LINESTRING")))
        shape = std::make_unique<GisShapePolyline>();
    else
        shape = std::make_unique<GisShapePolygon>();
    shape->fromWkt(text);
    return shape;
}

OgrGeometryPtr ogrFromWkt(const char* wkt)
{
    OGRGeometry* geometry = nullptr;
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
    return OgrGeometryPtr(geometry);
}

// GEOS refuses to overlay a ring that steps back over itself; its valid
// form covers the same area.
OgrGeometryPtr ogrValidFromWkt(const char* wkt)
{
    OgrGeometryPtr geometry = ogrFromWkt(wkt);
    if (geometry && !geometry->IsValid())
        geometry.reset(geometry->MakeValid());
    return geometry;
}

double lengthOf(const GisShape& shape)
{
    const auto* line = dynamic_cast<const GisShapePolyline*>(&shape);
    double length = 0.0;
    for (const Ring& part : line ? line->parts() : QList<Ring>()) {
        for (qsizetype i = 0; i + 1 < part.size(); ++i)
            length += std::hypot(part[i + 1].x() - part[i].x(), part[i + 1].y() - part[i].y());
    }
    return length;
}

double ogrLength(const OGRGeometry& geometry)
{
    if (const auto* curve = dynamic_cast<const OGRCurve*>(&geometry))
        return curve->get_Length();
    if (const auto* lines = dynamic_cast<const OGRMultiCurve*>(&geometry))
        return lines->get_Length();
    if (const auto* collection = dynamic_cast<const OGRGeometryCollection*>(&geometry)) {
        double length = 0.0;
        for (const OGRGeometry* member : *collection)
            length += ogrLength(*member);
        return length;
    }
    return 0.0;
}

double areaOf(const std::unique_ptr<GisShape>& shape)
{
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape.get());
    return polygon ? windingArea(*polygon) : 0.0;
}

struct Case {
    const char* name;
    // Our flat ring lists, and the same shapes as GEOS reads them (null: the same text).
    const char* a;
    const char* b;
    const char* geosA;
    const char* geosB;
    // A line's intersection is built from whole parts (not from crossings),
    // so its length is GEOS's.
    bool wholeParts = false;
    // The shapes touch without either covering the other, so Touch is GEOS's.
    bool touchAsGeos = false;
    // a is a line that b leaves whole or takes whole, so a's difference by b
    // has GEOS's length.
    bool lineDifference = false;
};

const char* const Square = "POLYGON((0 0,10 0,10 10,0 10,0 0))";
const char* const Holed = "POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,8 2,8 8,2 8,2 2))";
const char* const HoledOtherWay = "POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,2 8,8 8,8 2,2 2))";
const char* const U = "POLYGON((0 0,10 0,10 10,8 10,8 2,2 2,2 10,0 10,0 0))";
// A U whose notch runs from x 3 to 7 and down to y 3.
const char* const NotchedU = "POLYGON((0 0,10 0,10 10,7 10,7 3,3 3,3 10,0 10,0 0))";
// Four squares meeting at corners around a square gap (1 1)-(2 2).
const char* const FourSquares = "POLYGON((0 1,1 1,1 2,0 2,0 1),(1 2,2 2,2 3,1 3,1 2),(2 1,3 1,3 2,2 2,2 1),"
                                "(1 0,2 0,2 1,1 1,1 0))";
const char* const FourSquaresGeos = "MULTIPOLYGON(((0 1,1 1,1 2,0 2,0 1)),((1 2,2 2,2 3,1 3,1 2)),"
                                    "((2 1,3 1,3 2,2 2,2 1)),((1 0,2 0,2 1,1 1,1 0)))";
// Two parts that touch at the point (5 5).
const char* const TouchingParts = "POLYGON((0 0,10 0,10 5,0 5,0 0),(2 10,5 5,8 10,2 10))";
const char* const TouchingPartsGeos = "MULTIPOLYGON(((0 0,10 0,10 5,0 5,0 0)),((2 10,5 5,8 10,2 10)))";
// Two squares that overlap in (2 2)-(4 4), and one square twice, as merged
// or collected features are; GEOS is given the union of the parts.
const char* const OverlappingParts = "POLYGON((0 0,4 0,4 4,0 4,0 0),(2 2,6 2,6 6,2 6,2 2))";
const char* const OverlappingPartsUnion = "POLYGON((0 0,4 0,4 2,6 2,6 6,2 6,2 4,0 4,0 0))";
const char* const RepeatedSquare = "POLYGON((0 0,10 0,10 10,0 10,0 0),(0 0,10 0,10 10,0 10,0 0))";
// Two regions that share an edge, collected without dissolving.
const char* const SharedEdgeParts = "MULTIPOLYGON(((0 0,5 0,5 5,0 5,0 0)),((5 0,10 0,10 5,5 5,5 0)))";
const char* const SharedEdgeUnion = "POLYGON((0 0,10 0,10 5,0 5,0 0))";
// A country with an enclave's hole, and the enclave as a part of its own.
const char* const EnclaveFillingHole = "MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0),(3 3,7 3,7 7,3 7,3 3)),"
                                       "((3 3,7 3,7 7,3 7,3 3)))";
// A hole that touches its shell at one vertex.
const char* const HoleTouchingShell
    = "POLYGON((8.9172678 47.1397489,8.9230057 47.1868156,8.9282542 47.1848045,8.943612 47.1828755,"
      "8.9172678 47.1397489),(8.9282542 47.1848045,8.924673447040355 47.1861765591173,"
      "8.928655081883193 47.18063640356721,8.9282542 47.1848045))";
// A triangle and a municipality (LV95) that meet at a vertex where the
// municipality steps back by 1e-8.
const char* const MunicipalityTriangle
    = "POLYGON ((2676750.8417000500485301 1243154.8304961600806564, 2579169.91490188986063 1182452.9320432699751109, 2579939.852101809810847 1182565.1734396601095796, 2676750.8417000500485301 1243154.8304961600806564))";
const char* const Municipality =
    "POLYGON ((2578824.84100201 1181623.12656938,2579169.91490189 1182452.93204327,2579939.85210181 11825"
    "65.17343966,2579939.85210181 1182565.17343966,2579939.8521018 1182565.17343966,2580111.15350185 1182"
    "013.20715697,2580878.19950177 1182048.85765578,2581469.1806017 1182273.09904867,2581176.27530181 118"
    "1472.31347387,2581666.76980178 1181189.92398271,2581774.84270181 1180813.10959456,2581443.24270189 1"
    "180355.785409,2581443.24270189 1180355.785409,2580977.88000194 1180356.38800903,2580781.67690198 118"
    "0115.22921664,2580781.67690198 1180115.22921664,2580609.80450208 1179240.07474427,2580325.9004021 11"
    "79381.06933986,2579944.79500216 1179253.08204393,2580272.92860205 1179931.2937225,2579550.07570207 1"
    "180467.18660568,2579755.831202 1180919.56769141,2579436.47970203 1180911.49269169,2579193.523202 118"
    "1402.13767629,2579005.26650203 1181322.20157882,2578824.84100201 1181623.12656938))";

const Case Cases[] = {
    {"polygon parts in and out", "POLYGON((2 2,4 2,4 4,2 4,2 2),(20 20,22 20,22 22,20 22,20 20))", Square,
     "MULTIPOLYGON(((2 2,4 2,4 4,2 4,2 2)),((20 20,22 20,22 22,20 22,20 20)))", nullptr},
    {"line parts in and out", "MULTILINESTRING((2 2,4 4),(20 20,22 22))", Square, nullptr, nullptr, true},
    {"both parts apart", "POLYGON((20 2,22 2,22 4,20 4,20 2),(20 20,22 20,22 22,20 22,20 20))", Square,
     "MULTIPOLYGON(((20 2,22 2,22 4,20 4,20 2)),((20 20,22 20,22 22,20 22,20 20)))", nullptr},
    {"square in a hole", Holed, "POLYGON((4 4,6 4,6 6,4 6,4 4))", nullptr, nullptr},
    {"square in a hole wound like its shell", HoledOtherWay, "POLYGON((4 4,6 4,6 6,4 6,4 4))", Holed, nullptr},
    {"point in a hole", "POINT(5 5)", HoledOtherWay, nullptr, Holed},
    {"point in the ring around a hole", "POINT(1 1)", HoledOtherWay, nullptr, Holed},
    {"square around a hole", "POLYGON((1 1,9 1,9 9,1 9,1 1))", HoledOtherWay, nullptr, Holed},
    {"square across a hole's edge", "POLYGON((1 1,3 1,3 3,1 3,1 1))", HoledOtherWay, nullptr, Holed},
    {"line across a U's notch", "LINESTRING(1 5,9 5)", U, nullptr, nullptr},
    {"square across a U's notch", "POLYGON((1 5,9 5,9 7,1 7,1 5))", U, nullptr, nullptr},
    {"line in a U's arm", "LINESTRING(0.5 3,1.5 9)", U, nullptr, nullptr, true},
    {"shared edge a hair apart", "POLYGON((0 0,1.0000000000000002 1,0 2,0 0))", "POLYGON((1 1,2 2,0 2,1 1))",
     nullptr, nullptr},
    {"a U's notch", "POLYGON((3 3,7 3,7 10,3 10,3 3))", NotchedU, nullptr, nullptr, false, true},
    {"line across a U's mouth", "LINESTRING(3 10,7 10)", NotchedU, nullptr, nullptr, false, true, true},
    {"line from a U's notch corner to its mouth", "LINESTRING(3 3,7 10)", NotchedU, nullptr, nullptr},
    {"square filling a hole", "POLYGON((2 2,8 2,8 8,2 8,2 2))", Holed, nullptr, nullptr, false, true},
    {"square filling a hole wound like its shell", "POLYGON((2 2,8 2,8 8,2 8,2 2))", HoledOtherWay, nullptr, Holed,
     false, true},
    {"line across a hole", "LINESTRING(2 2,8 8)", Holed, nullptr, nullptr, false, false, true},
    {"square over the gap of four squares", "POLYGON((1 1,2 1,2 2,1 2,1 1))", FourSquares, nullptr,
     FourSquaresGeos, false, true},
    {"square over four squares and their gap", "POLYGON((0.5 0.5,2.5 0.5,2.5 2.5,0.5 2.5,0.5 0.5))", FourSquares,
     nullptr, FourSquaresGeos},
    {"line through the touch point of two parts", "LINESTRING(5 2,5 8)", TouchingParts, nullptr, TouchingPartsGeos,
     false, false, true},
    {"point in overlapping parts", "POINT(3 3)", OverlappingParts, nullptr, OverlappingPartsUnion},
    {"square in overlapping parts", "POLYGON((2.5 2.5,3.5 2.5,3.5 3.5,2.5 3.5,2.5 2.5))", OverlappingParts, nullptr,
     OverlappingPartsUnion},
    {"point in a repeated square", "POINT(5 5)", RepeatedSquare, nullptr, Square},
    {"square in a repeated square", "POLYGON((2 2,4 2,4 4,2 4,2 2))", RepeatedSquare, nullptr, Square},
    {"shared edge a hair apart, scaled", "POLYGON((0 0,10.000000000000002 10,0 20,0 0))",
     "POLYGON((10 10,20 20,0 20,10 10))", nullptr, nullptr},
    {"triangles touching at a vertex",
     "POLYGON((-3082.341164185524 4522.216744441428,-1205.290491956383 958.8756534762313,"
     "-1684.0647021355842 1304.9506960943622,-3082.341164185524 4522.216744441428))",
     "POLYGON((-481.8759722620623 -2952.07805618003,-1684.0647021355842 1304.9506960943622,"
     "-798.3848875647835 664.7497975144586,-481.8759722620623 -2952.07805618003))",
     nullptr, nullptr},
    {"neighbouring triangles in degrees",
     "POLYGON((2.3648073000000016 48.6611938,2.3627472 48.6618805,2.3545074 48.6687469,2.3648073000000016 48.6611938))",
     "POLYGON((2.3668671 48.6605072,2.3627472 48.6618805,2.4032593 48.6639404,2.3668671 48.6605072))", nullptr,
     nullptr},
    {"overlapping slivers in degrees",
     "POLYGON((2.3565675000000126 48.7545776,2.3586273 48.753891,2.3483276 48.7559509,2.3565675000000126 48.7545776))",
     "POLYGON((2.3545074 48.7552643,2.3586273 48.753891,2.3414612 48.7573242,2.3545074 48.7552643))", nullptr,
     nullptr},
    {"hole touching its shell", HoleTouchingShell,
     "POLYGON((8.91271599583033 47.14961513924158,8.920531859501343 47.17453483730279,"
     "8.921026184744976 47.1751945715521,8.91271599583033 47.14961513924158))",
     nullptr, nullptr},
    {"triangle and a municipality stepping back", MunicipalityTriangle, Municipality, nullptr, nullptr},
    {"square across an edge that two parts share", "POLYGON((3 1,7 1,7 4,3 4,3 1))", SharedEdgeParts, nullptr,
     SharedEdgeUnion},
    {"parts sharing an edge and their union", SharedEdgeUnion, SharedEdgeParts, nullptr, SharedEdgeUnion},
    {"point on an edge that two parts share", "POINT(5 2)", SharedEdgeParts, nullptr, SharedEdgeUnion},
    {"point in an enclave that fills a hole", "POINT(5 5)", EnclaveFillingHole, nullptr, Square},
    {"square in an enclave that fills a hole", "POLYGON((4 4,6 4,6 6,4 6,4 4))", EnclaveFillingHole, nullptr, Square},
    {"line doubling back over a line", "LINESTRING(10 10,20 20)", "LINESTRING(13 13,10 10,10 20,20 20,17 17)",
     nullptr, nullptr, false, false, true},
};

// Areas of results far from the unit square differ in their last bits.
double areaTolerance(double area)
{
    return std::max(1e-9, 1e-12 * std::fabs(area));
}

TEST(GisTopologyGeosAgreement, PredicatesAndOverlaysAnswerAsGeos)
{
    ASSERT_TRUE(ogrHasGeos());
    const GisTopology topology;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        const auto a = shapeFromWkt(c.a);
        const auto b = shapeFromWkt(c.b);
        const OgrGeometryPtr ga = ogrValidFromWkt(c.geosA ? c.geosA : c.a);
        const OgrGeometryPtr gb = ogrValidFromWkt(c.geosB ? c.geosB : c.b);
        ASSERT_TRUE(ga && gb);
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "b, a" : "a, b");
            const GisShape& x = swapped ? *b : *a;
            const GisShape& y = swapped ? *a : *b;
            const OGRGeometry& gx = swapped ? *gb : *ga;
            const OGRGeometry& gy = swapped ? *ga : *gb;
            EXPECT_EQ(topology.Disjoint(x, y), static_cast<bool>(gx.Disjoint(&gy)));
            EXPECT_EQ(topology.Intersect(x, y), static_cast<bool>(gx.Intersects(&gy)));
            EXPECT_EQ(topology.Within(x, y), static_cast<bool>(gx.Within(&gy)));
            EXPECT_EQ(topology.Contains(x, y), static_cast<bool>(gx.Contains(&gy)));
            EXPECT_EQ(topology.Relate(x, y, QStringLiteral("FF*FF****")), static_cast<bool>(gx.Disjoint(&gy)));
            if (c.touchAsGeos)
                EXPECT_EQ(topology.Touch(x, y), static_cast<bool>(gx.Touches(&gy)));
            if (c.lineDifference && !swapped) {
                const OgrGeometryPtr difference(gx.Difference(&gy));
                ASSERT_TRUE(difference);
                EXPECT_NEAR(lengthOf(*topology.Difference(x, y)), ogrLength(*difference), 1e-9);
            }

            const OgrGeometryPtr intersection(gx.Intersection(&gy));
            ASSERT_TRUE(intersection);
            if (dynamic_cast<const GisShapePolygon*>(&x) && dynamic_cast<const GisShapePolygon*>(&y)) {
                const OgrGeometryPtr united(gx.Union(&gy));
                const OgrGeometryPtr difference(gx.Difference(&gy));
                const OgrGeometryPtr symmetrical(gx.SymDifference(&gy));
                EXPECT_NEAR(areaOf(topology.Intersection(x, y)), ogrArea(intersection.get()),
                            areaTolerance(ogrArea(intersection.get())));
                EXPECT_NEAR(areaOf(topology.Union(x, y)), ogrArea(united.get()), areaTolerance(ogrArea(united.get())));
                EXPECT_NEAR(areaOf(topology.Difference(x, y)), ogrArea(difference.get()),
                            areaTolerance(ogrArea(difference.get())));
                EXPECT_NEAR(areaOf(topology.SymmetricalDifference(x, y)), ogrArea(symmetrical.get()),
                            areaTolerance(ogrArea(symmetrical.get())));
            } else if (c.wholeParts) {
                EXPECT_NEAR(lengthOf(*topology.Intersection(x, y)), ogrLength(*intersection), 1e-9);
            }
        }
    }
}

} // namespace
} // namespace TopologyTest

namespace TopologyTest {
namespace {

TEST(GisTopologyGeosAgreement, BuffersOfSeveralPartsAreOnePolygonWithOverlapsFilled)
{
    ASSERT_TRUE(ogrHasGeos());
    const GisTopology topology;
    struct BufferCase {
        const char* name;
        const char* wkt;
        double distance;
        // A point that the buffers of two parts both cover.
        double x, y;
        // The buffer rounds its corners like GEOS (lines only).
        bool areaAsGeos;
    };
    const BufferCase cases[] = {
        {"crossing lines", "MULTILINESTRING((0 0,10 0),(5 -5,5 5))", 1.0, 5.0, 0.5, true},
        {"squares touching at a corner", "MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((1 1,2 1,2 2,1 2,1 1)))", 0.5, 1.2,
         0.8, false},
        {"lines meeting end to end", "MULTILINESTRING((0 0,1 1),(1 1,2 2))", 0.5, 0.5, 0.5, true},
        {"lines meeting end to end, far out",
         "MULTILINESTRING((251 233,344.3694502052736 126.0884157954882),(344.3694502052736 126.0884157954882,382 83))",
         5.0, 344.0, 127.0, true},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shape = shapeFromWkt(c.wkt);
        const auto buffer = topology.MakeBuffer(*shape, c.distance, 8);
        const auto* polygon = dynamic_cast<const GisShapePolygon*>(buffer.get());
        ASSERT_TRUE(polygon);
        EXPECT_TRUE(polygon->contains(GisShapePoint(c.x, c.y), 0.0));
        // Rings that do not overlap: the signed ring areas add up to the
        // area GEOS reads from the written shape.
        const OgrGeometryPtr written = ogrFromWkt(polygon->toWkt().toLatin1().constData());
        ASSERT_TRUE(written);
        EXPECT_NEAR(windingArea(*polygon), ogrArea(written.get()), 1e-9);
        if (c.areaAsGeos) {
            const OgrGeometryPtr source = ogrFromWkt(c.wkt);
            const OgrGeometryPtr geosBuffer(source->Buffer(c.distance, 8));
            EXPECT_NEAR(windingArea(*polygon), ogrArea(geosBuffer.get()), 0.005 * ogrArea(geosBuffer.get()));
        }
    }
}

TEST(GisTopologyGeosAgreement, LinesClippedAsGeosClipsThem)
{
    const GisTopology topology;
    // Across the mouth of a U: only the two ends touch it.
    const auto ends = topology.Intersection(*shapeFromWkt("LINESTRING(3 10,7 10)"), *shapeFromWkt(NotchedU));
    const auto* points = dynamic_cast<const GisShapePolyline*>(ends.get());
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->parts().size(), 1);
    QList<std::pair<double, double>> found;
    for (const GisShapePoint& p : points->parts().front())
        found.append({p.x(), p.y()});
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (QList<std::pair<double, double>>{{3, 10}, {7, 10}}));

    // Across the notch: the two stretches in the arms.
    const auto arms = topology.Intersection(*shapeFromWkt("LINESTRING(-5 5,15 5)"), *shapeFromWkt(NotchedU));
    EXPECT_EQ(dynamic_cast<const GisShapePolyline*>(arms.get())->parts().size(), 2);
    EXPECT_NEAR(lengthOf(*arms), 6.0, 1e-12);

    const auto rest = topology.Difference(*shapeFromWkt("LINESTRING(10 10,20 20)"),
                                          *shapeFromWkt("LINESTRING(13 13,10 10,10 20,20 20,17 17)"));
    const auto* line = dynamic_cast<const GisShapePolyline*>(rest.get());
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->parts().size(), 1);
    EXPECT_EQ(line->parts().front().size(), 2);
    EXPECT_NEAR(lengthOf(*rest), std::hypot(4.0, 4.0), 1e-12);
}

TEST(GisTopologyGeosAgreement, LabelPointsLieInsideTheirPolygon)
{
    ASSERT_TRUE(ogrHasGeos());
    const char* const polygons[] = {
        Holed,
        HoledOtherWay,
        NotchedU,
        OverlappingParts,
        // A sliver thinner than the label search's grid steps.
        "POLYGON((0 0,100 0,100 0.01,0 0.01,0 0))",
    };
    for (const char* wkt : polygons) {
        SCOPED_TRACE(wkt);
        const auto shape = shapeFromWkt(wkt);
        const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape.get());
        ASSERT_TRUE(polygon);
        const GisShapePoint label = polygon->labelPoint();
        ASSERT_FALSE(label.isEmpty());
        EXPECT_TRUE(polygon->contains(label, 0.0));
        const OgrGeometryPtr geos = ogrFromWkt(wkt);
        OGRPoint point(label.x(), label.y());
        EXPECT_TRUE(geos->Contains(&point) || geos->toPolygon() == nullptr);
    }
}

} // namespace
} // namespace TopologyTest

namespace TopologyTest {
namespace {

// Each thread has its own GEOS context: objects on several threads overlay
// the same shapes at once and all get the one answer.
TEST(GisTopologyGeosAgreement, ThreadsOverlayAtOnce)
{
    const auto a = shapeFromWkt(Holed);
    const auto b = shapeFromWkt("POLYGON((5 5,15 5,15 15,5 15,5 5))");
    const double expected = areaOf(GisTopology().Union(*a, *b));
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            const GisTopology topology;
            for (int i = 0; i < 200; ++i) {
                if (std::fabs(areaOf(topology.Union(*a, *b)) - expected) > 1e-9 || !topology.Intersect(*a, *b))
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

} // namespace
} // namespace TopologyTest
