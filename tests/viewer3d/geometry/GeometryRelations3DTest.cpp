#include "viewer3d/geometry/GeometryRelations3D.h"

#include "tests/support/TestNumbers.h"

#include "tests/viewer3d/geometry/Geometry3DFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using Vantrel3D::ClosestGeometry3D;
using Vantrel3D::Geometry3D;
using Vantrel3D::Geometry3DKind;
using Vantrel3D::GeometryRelationOptions3D;
using Vantrel3D::Vec3d;
using namespace Vantrel3DTest;

namespace {

using Vantrel::Testing::NaN;
using Vantrel::Testing::Inf;
const std::string relationsBad = "invalid_argument: ";

GeometryRelationOptions3D relationOptions(double tolerance = 0.0, std::uint64_t budget = 1000000)
{
    return {tolerance, budget, {}};
}

double distance(const Geometry3D& a, const Geometry3D& b)
{
    return Vantrel3D::geometryDistance3D(a, b, relationOptions());
}

Geometry3D segment(Vec3d a, Vec3d b)
{
    return polylineGeometry({a, b});
}

const Geometry3D unitTriangle = triangleGeometry({0, 0, 0}, {1, 0, 0}, {0, 1, 0});

} // namespace

TEST(GeometryRelations3D, PointDistanceAndIntersection)
{
    const Geometry3D a = pointGeometry({1, 2, 3});
    const Geometry3D b = pointGeometry({1, 2, 6});
    EXPECT_EQ(distance(a, b), 3.0);
    EXPECT_TRUE(Vantrel3D::intersects3D(a, b, relationOptions(3.0)));
    EXPECT_FALSE(Vantrel3D::intersects3D(a, b, relationOptions(2.999)));
    EXPECT_TRUE(Vantrel3D::intersects3D(a, a, relationOptions(-0.0)));
}

TEST(GeometryRelations3D, SegmentPairs)
{
    struct Case {
        const char* name;
        Geometry3D a;
        Geometry3D b;
        double expected;
        double slack;
    };
    const Case cases[] = {
        // Parallel carriers: the end distances alone decide.
        {"parallel", segment({0, 0, 0}, {2, 0, 0}), segment({1, 1, 0}, {3, 1, 0}), 1.0, 0.0},
        {"parallel apart", segment({0, 0, 0}, {2, 0, 0}), segment({5, 0, 4}, {9, 0, 4}), 5.0, 0.0},
        {"collinear overlapping", segment({0, 0, 0}, {2, 0, 0}), segment({1, 0, 0}, {3, 0, 0}), 0.0, 0.0},
        {"crossing", segment({-1, 0, 0}, {1, 0, 0}), segment({0, -1, 0}, {0, 1, 0}), 0.0, 0.0},
        // Skew: the closest points lie inside both segments.
        {"skew", segment({-1, 0, 0}, {1, 0, 0}), segment({0, -1, 2}, {0, 1, 2}), 2.0, 1e-15},
        // Skew carriers meeting outside one segment: an end decides.
        {"skew beyond an end", segment({1, 0, 0}, {3, 0, 0}), segment({0, -1, 2}, {0, 1, 2}),
            std::sqrt(5.0), 1e-15},
        {"touching ends", segment({0, 0, 0}, {1, 1, 1}), segment({1, 1, 1}, {2, 0, 5}), 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(distance(c.a, c.b), c.expected, c.slack) << c.name;
        EXPECT_NEAR(distance(c.b, c.a), c.expected, c.slack) << c.name;
    }
}

TEST(GeometryRelations3D, SegmentsAndTriangles)
{
    struct Case {
        const char* name;
        Geometry3D a;
        Geometry3D b;
        double expected;
    };
    const Case cases[] = {
        {"piercing the interior", segment({0.2, 0.3, -1}, {0.2, 0.3, 1}), unitTriangle, 0.0},
        {"oblique piercing", segment({-0.5, -0.5, -2}, {1, 1, 2}), unitTriangle, 0.0},
        {"above the interior", segment({0.2, 0.2, 0.5}, {0.3, 0.2, 0.5}), unitTriangle, 0.5},
        // The end lies in the plane outside the triangle: no crossing, the end's distance.
        {"end on the plane outside", segment({2, 2, 0}, {2, 2, 1}), unitTriangle, 1.5 * std::sqrt(2.0)},
        {"passing beside an edge", segment({-1, -1, -1}, {-1, -1, 1}), unitTriangle, std::sqrt(2.0)},
        {"through an edge", segment({0.5, -1, 0}, {0.5, 1, 0}), unitTriangle, 0.0},
        {"point above", pointGeometry({0.25, 0.25, 3}), unitTriangle, 3.0},
        {"crossing triangles", triangleGeometry({0.2, 0.2, -1}, {0.3, 0.2, 1}, {0.2, 0.3, 1}), unitTriangle, 0.0},
        {"stacked triangles", triangleGeometry({0, 0, 2}, {1, 0, 2}, {0, 1, 2}), unitTriangle, 2.0},
        {"point on a polyline", pointGeometry({1, 0, 0}), segment({0, 0, 0}, {2, 0, 0}), 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(distance(c.a, c.b), c.expected, 1e-12) << c.name;
        EXPECT_NEAR(distance(c.b, c.a), c.expected, 1e-12) << c.name;
    }
}

TEST(GeometryRelations3D, StopsAtTheFirstZeroDistance)
{
    // Segment 3 spans more than the double range: examining it would throw.
    const Geometry3D line =
        polylineGeometry({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1e308, 0, 0}, {-1e308, 0, 0}});
    EXPECT_EQ(distance(pointGeometry({1, 0, 0}), line), 0.0);
    EXPECT_EQ(distance(line, pointGeometry({1, 0, 0})), 0.0);
    EXPECT_EQ(outcome([&] { distance(pointGeometry({5, 1, 0}), line); }), relationsBad + "Non-finite distance coordinate");
}

TEST(GeometryRelations3D, PairBudget)
{
    const Geometry3D line = polylineGeometry({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}});
    const Geometry3D strip = {Geometry3DKind::Surface, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}},
        {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}}};
    const std::string exceeded = "runtime_error: 3D primitive pair budget exceeded";
    struct Case {
        Geometry3D a;
        Geometry3D b;
        std::uint64_t budget;
        std::string expected;
    };
    const Case cases[] = {
        {line, strip, 6, "ok"},
        {strip, line, 6, "ok"},
        {line, strip, 5, exceeded},
        {pointGeometry({0, 0, 0}), pointGeometry({1, 0, 0}), 0, exceeded},
        {pointGeometry({0, 0, 0}), pointGeometry({1, 0, 0}), 1, "ok"},
        // The product of the counts is never formed, so it cannot wrap.
        {line, strip, std::numeric_limits<std::uint64_t>::max(), "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { Vantrel3D::geometryDistance3D(c.a, c.b, relationOptions(0, c.budget)); }), c.expected)
            << c.budget;
    }
    EXPECT_EQ(Vantrel3D::geometryDistance3D(line, strip, relationOptions(0, 6)), 5.0);
}

TEST(GeometryRelations3D, ToleranceAndValidationFailures)
{
    const Geometry3D p = pointGeometry({0, 0, 0});
    const std::string tolerance = relationsBad + "3D tolerance must be finite and nonnegative";
    for (const double value : {NaN, Inf, -1.0}) {
        EXPECT_EQ(outcome([&] { Vantrel3D::geometryDistance3D(p, p, relationOptions(value)); }), tolerance);
        EXPECT_EQ(outcome([&] { Vantrel3D::intersects3D(p, p, relationOptions(value)); }), tolerance);
        EXPECT_EQ(outcome([&] { Vantrel3D::containsPoint3D(p, {0, 0, 0}, relationOptions(value)); }), tolerance);
    }
    const Geometry3D solid{Geometry3DKind::Solid, {}, {}};
    const std::string refused = relationsBad + "Solid geometry is not supported; closed surfaces are not implicitly solids";
    EXPECT_EQ(outcome([&] { distance(p, solid); }), refused);
    EXPECT_EQ(outcome([&] { Vantrel3D::closestPoint3D({0, 0, 0}, solid, {}); }), refused);
    EXPECT_EQ(outcome([&] { Vantrel3D::boundingBoxDistanceLowerBound3D({0, 0, 0}, solid); }), refused);
    // The query point is checked before the geometry.
    EXPECT_EQ(outcome([&] { Vantrel3D::closestPoint3D({NaN, 0, 0}, solid, {}); }),
        relationsBad + "Non-finite distance coordinate");
    EXPECT_EQ(outcome([&] { Vantrel3D::boundingBoxDistanceLowerBound3D({0, Inf, 0}, solid); }),
        relationsBad + "Non-finite distance coordinate");
}

TEST(GeometryRelations3D, GuardedArithmetic)
{
    struct Case {
        const char* name;
        Geometry3D a;
        Geometry3D b;
        std::string expected;
    };
    const Case cases[] = {
        {"difference overflows", pointGeometry({1e308, 0, 0}), pointGeometry({-1e308, 0, 0}),
            relationsBad + "Non-finite distance coordinate"},
        {"length overflows", pointGeometry({0.9e308, 0.9e308, 0}), pointGeometry({-0.8e308, -0.8e308, 0}),
            "overflow_error: Distance exceeds numeric range"},
        {"projection overflows", pointGeometry({0.9e308, 0.9e308, 0}),
            segment({-0.8e308, -0.8e308, 0}, {-0.8e308 + 1e293, -0.8e308 + 1e293, 0}),
            "overflow_error: Distance arithmetic exceeds numeric range"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { distance(c.a, c.b); }), c.expected) << c.name;
    }
}

TEST(GeometryRelations3D, ClosestPoint)
{
    struct Case {
        const char* name;
        Geometry3D geometry;
        Vec3d query;
        Vec3d point;
        double distance;
        std::uint64_t primitive;
    };
    const Geometry3D square{Geometry3DKind::Surface, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}},
        {{0, 1, 2}, {0, 2, 3}}};
    const Case cases[] = {
        {"point", pointGeometry({1, 1, 1}), {1, 1, 4}, {1, 1, 1}, 3.0, 0},
        // Equally close to segments 0 and 1 (their shared vertex): the lower index.
        {"tie between segments", polylineGeometry({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), {2, -1, 0}, {1, 0, 0},
            std::sqrt(2.0), 0},
        {"on segment 1", polylineGeometry({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), {3, 0.5, 0}, {1, 0.5, 0}, 2.0, 1},
        {"foot above triangle 1", square, {0.5, 1.5, 2}, {0.5, 1.5, 0}, 2.0, 1},
        {"foot above triangle 0", square, {1.5, 0.5, -2}, {1.5, 0.5, 0}, 2.0, 0},
        // On the shared diagonal: triangle 0 comes first.
        {"shared edge", square, {1, 1, 1}, {1, 1, 0}, 1.0, 0},
        {"outside past a corner", square, {3, 3, 0}, {2, 2, 0}, std::sqrt(2.0), 0},
        {"outside past an edge", unitTriangle, {-1, 0.5, 0}, {0, 0.5, 0}, 1.0, 0},
    };
    for (const Case& c : cases) {
        const ClosestGeometry3D closest = Vantrel3D::closestPoint3D(c.query, c.geometry, {});
        EXPECT_NEAR(closest.point.x, c.point.x, 1e-15) << c.name;
        EXPECT_NEAR(closest.point.y, c.point.y, 1e-15) << c.name;
        EXPECT_NEAR(closest.point.z, c.point.z, 1e-15) << c.name;
        EXPECT_NEAR(closest.distance, c.distance, 1e-15) << c.name;
        EXPECT_EQ(closest.primitiveIndex, c.primitive) << c.name;
    }
}

TEST(GeometryRelations3D, PointContainment)
{
    const double tol = 0.01;
    const Geometry3D open = polylineGeometry({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    const Geometry3D closed = polylineGeometry({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}});
    struct Case {
        const char* name;
        Geometry3D geometry;
        Vec3d point;
        bool expected;
    };
    const Case cases[] = {
        {"point itself", pointGeometry({1, 2, 3}), {1, 2, 3}, true},
        {"near a point", pointGeometry({1, 2, 3}), {1, 2, 3.005}, true},
        {"away from a point", pointGeometry({1, 2, 3}), {1, 2, 3.02}, false},
        {"open polyline interior", open, {1, 0.5, 0.005}, true},
        {"open polyline vertex", open, {1, 0, 0}, true},
        {"near the first end", open, {0.005, 0, 0}, false},
        {"near the last end", open, {1, 0.995, 0}, false},
        {"off the polyline", open, {0.5, 0.5, 0}, false},
        {"closed polyline at its first position", closed, {0, 0, 0}, true},
        {"triangle interior within tolerance", unitTriangle, {0.25, 0.25, 0.01}, true},
        {"triangle interior above tolerance", unitTriangle, {0.25, 0.25, 0.011}, false},
        {"near an edge", unitTriangle, {0.25, 0.005, 0}, false},
        {"on an edge", unitTriangle, {0.5, 0, 0}, false},
        {"at a vertex", unitTriangle, {0, 1, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vantrel3D::containsPoint3D(c.geometry, c.point, relationOptions(tol)), c.expected) << c.name;
        const Geometry3D probe = pointGeometry(c.point);
        EXPECT_EQ(Vantrel3D::contains3D(c.geometry, probe, relationOptions(tol)), c.expected) << c.name;
        EXPECT_EQ(Vantrel3D::within3D(probe, c.geometry, relationOptions(tol)), c.expected) << c.name;
    }
}

TEST(GeometryRelations3D, ContainmentRefusals)
{
    const std::string singleTriangle =
        relationsBad + "3D point containment currently supports a single triangle, not a multi-face surface";
    // Refused before validation, so even invalid coordinates give this message.
    const Geometry3D twoFaces{Geometry3DKind::Surface, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {NaN, 1, 1}},
        {{0, 1, 2}, {1, 3, 2}}};
    const Geometry3D noFaces{Geometry3DKind::Surface, {{0, 0, 0}}, {}};
    const Geometry3D line = polylineGeometry({{0, 0, 0}, {1, 0, 0}});
    const Geometry3D badLine = polylineGeometry({{0, 0, 0}, {0, 0, 0}});
    const Geometry3D q = pointGeometry({0.2, 0.2, 0});
    const std::string pointOperand = relationsBad + "3D contains currently requires a point operand";
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string expected;
    };
    const Case cases[] = {
        {"two faces", [&] { Vantrel3D::containsPoint3D(twoFaces, {0, 0, 0}, relationOptions()); }, singleTriangle},
        {"no faces", [&] { Vantrel3D::containsPoint3D(noFaces, {0, 0, 0}, relationOptions()); }, singleTriangle},
        {"polyline operand", [&] { Vantrel3D::contains3D(unitTriangle, line, relationOptions()); }, pointOperand},
        // The second operand is validated before its kind is looked at, and
        // both come before the tolerance.
        {"invalid operand", [&] { Vantrel3D::contains3D(unitTriangle, badLine, relationOptions(-1)); },
            relationsBad + "Zero-length polyline segment"},
        {"operand before tolerance", [&] { Vantrel3D::contains3D(unitTriangle, line, relationOptions(-1)); },
            pointOperand},
        {"within with a surface first", [&] { Vantrel3D::within3D(unitTriangle, q, relationOptions()); }, pointOperand},
        {"non-finite point", [&] { Vantrel3D::containsPoint3D(unitTriangle, {0, NaN, 0}, relationOptions()); },
            relationsBad + "Non-finite distance coordinate"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.call), c.expected) << c.name;
    }
    EXPECT_TRUE(Vantrel3D::contains3D(q, q, relationOptions()));
    EXPECT_EQ(Vantrel3D::within3D(q, unitTriangle, relationOptions(0.01)), Vantrel3D::contains3D(unitTriangle, q, relationOptions(0.01)));
}

TEST(GeometryRelations3D, BoundingBoxLowerBound)
{
    // Position 4 is used by no triangle but still widens the box.
    const Geometry3D surface{Geometry3DKind::Surface, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {2, 2, 2}},
        {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}};
    struct Case {
        Vec3d point;
        double expected;
    };
    const Case cases[] = {
        {{1.5, 1.5, 1.5}, 0.0},
        {{2, 2, 2}, 0.0},
        {{7, 1, 1}, 5.0},
        {{1, -3, 1}, 3.0},
        {{5, 6, 2}, 5.0},
    };
    for (const Case& c : cases) {
        const double bound = Vantrel3D::boundingBoxDistanceLowerBound3D(c.point, surface);
        EXPECT_EQ(bound, c.expected);
        EXPECT_LE(bound, Vantrel3D::closestPoint3D(c.point, surface, {}).distance);
    }
}

TEST(GeometryRelations3D, CancelCadence)
{
    // 30 segments against 20: 600 pairs, polled before pairs 1, 257 and 513,
    // after one call per validation.
    std::vector<Vec3d> thirty;
    std::vector<Vec3d> twenty;
    for (int i = 0; i <= 30; ++i) {
        thirty.push_back({double(i), 0, 0});
        if (i <= 20) {
            twenty.push_back({double(i), 5, 1});
        }
    }
    const Geometry3D a{Geometry3DKind::Polyline, thirty, {}};
    const Geometry3D b{Geometry3DKind::Polyline, twenty, {}};
    CancelProbe probe;
    GeometryRelationOptions3D withCancel{0.0, 600, probe.callback()};
    EXPECT_DOUBLE_EQ(Vantrel3D::geometryDistance3D(a, b, withCancel), std::hypot(5.0, 1.0));
    EXPECT_EQ(probe.calls(), 2u + 3u);

    // 599 segments: validation polls 1 + 1199 / 256 times, the search at 0, 256 and 512.
    std::vector<Vec3d> zigzag;
    for (int i = 0; i < 600; ++i) {
        zigzag.push_back({double(i), double(i % 2), 0});
    }
    const Geometry3D line{Geometry3DKind::Polyline, zigzag, {}};
    CancelProbe closestProbe;
    Vantrel3D::closestPoint3D({3, 7, 0}, line, closestProbe.callback());
    EXPECT_EQ(closestProbe.calls(), 5u + 3u);

    GeometryRelationOptions3D stopping{0.0, 600, CancelProbe(4).callback()};
    EXPECT_THROW(Vantrel3D::geometryDistance3D(a, b, stopping), Cancelled);
}
