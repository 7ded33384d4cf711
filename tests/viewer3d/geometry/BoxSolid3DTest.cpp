#include "viewer3d/geometry/BoxSolid3D.h"

#include "tests/support/TestNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

using Vantrel3D::BoxRelation3D;
using Vantrel3D::BoxSolid3D;
using Vantrel3D::Vec3d;

namespace {

using Vantrel::Testing::NaN;
using Vantrel::Testing::Inf;
const std::string nonFinite = "Non-finite distance coordinate";
const std::string noExtent = "Box solid requires positive XYZ extents";

const BoxSolid3D unit{{0, 0, 0}, {1, 1, 1}};

// "invalid_argument: ...", "overflow_error: ..." or "ok".
template <typename F>
std::string boxOutcome(F&& call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return std::string("invalid_argument: ") + error.what();
    } catch (const std::overflow_error& error) {
        return std::string("overflow_error: ") + error.what();
    }
    return "ok";
}

} // namespace

TEST(BoxSolid3D, Validation)
{
    struct Case {
        BoxSolid3D box;
        std::string expected;
    };
    const Case cases[] = {
        {unit, "ok"},
        {{{-1e300, 0, 0}, {1e300, 1, 1}}, "ok"},
        {{{0, 0, 0}, {1, 0, 1}}, "invalid_argument: " + noExtent},
        {{{0, 0, 2}, {1, 1, 1}}, "invalid_argument: " + noExtent},
        {{{0, NaN, 0}, {1, 1, 1}}, "invalid_argument: " + nonFinite},
        {{{0, 0, 0}, {1, 1, Inf}}, "invalid_argument: " + nonFinite},
        // A NaN corner is reported as non-finite even when an extent is also empty.
        {{{0, 0, 0}, {0, NaN, 1}}, "invalid_argument: " + nonFinite},
        {{{-1e308, 0, 0}, {1e308, 1, 1}}, "invalid_argument: " + nonFinite},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boxOutcome([&] { Vantrel3D::validateBoxSolid3D(c.box); }), c.expected);
    }
}

TEST(BoxSolid3D, PointContainmentAndDistance)
{
    struct Case {
        Vec3d point;
        bool contained;
        bool covered;
        double distance;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.5}, true, true, 0.0},
        {{0.0, 0.5, 0.5}, false, true, 0.0},
        {{1.0, 1.0, 1.0}, false, true, 0.0},
        {{2.0, 0.5, 0.5}, false, false, 1.0},
        {{2.0, 2.0, 0.5}, false, false, std::sqrt(2.0)},
        {{-3.0, -4.0, 0.5}, false, false, 5.0},
        {{2.0, 3.0, 3.0}, false, false, 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vantrel3D::boxContainsPoint3D(unit, c.point), c.contained);
        EXPECT_EQ(Vantrel3D::boxCoversPoint3D(unit, c.point), c.covered);
        EXPECT_DOUBLE_EQ(Vantrel3D::distanceToBoxSolid3D(c.point, unit), c.distance);
    }
    const Vec3d infinite{Inf, 0.5, 0.5};
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::boxContainsPoint3D(unit, infinite); }), "invalid_argument: " + nonFinite);
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::boxCoversPoint3D(unit, infinite); }), "invalid_argument: " + nonFinite);
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::distanceToBoxSolid3D({0.5, NaN, 0.5}, unit); }),
        "invalid_argument: " + nonFinite);
    const BoxSolid3D flat{{0, 0, 0}, {1, 1, 0}};
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::boxContainsPoint3D(flat, {0, 0, 0}); }), "invalid_argument: " + noExtent);

    // Per-axis gaps that are finite but whose length is not.
    const BoxSolid3D tiny{{0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::distanceToBoxSolid3D({1.5e308, 1.5e308, 0.5}, tiny); }),
        "overflow_error: Distance exceeds numeric range");
    // A gap that itself overflows.
    const BoxSolid3D far{{1e308, 0, 0}, {1.5e308, 1, 1}};
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::distanceToBoxSolid3D({-1e308, 0.5, 0.5}, far); }),
        "invalid_argument: " + nonFinite);
}

TEST(BoxSolid3D, Relations)
{
    struct Case {
        BoxSolid3D a;
        BoxSolid3D b;
        BoxRelation3D expected;
    };
    const Case cases[] = {
        // shared face x = 1
        {unit, {{1, 0, 0}, {2, 1, 1}}, {true, true, false, false, false, false, 0.0}},
        // shared corner
        {unit, {{1, 1, 1}, {2, 2, 2}}, {true, true, false, false, false, false, 0.0}},
        {unit, {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}}, {true, false, true, false, false, false, 0.125}},
        {{{0, 0, 0}, {2, 2, 2}}, unit, {true, false, false, true, false, false, 1.0}},
        {unit, {{0, 0, 0}, {2, 2, 2}}, {true, false, false, false, true, false, 1.0}},
        {unit, unit, {true, false, false, true, true, true, 1.0}},
        // inner box touching the outer one's face still counts as covered
        {{{0, 0, 0}, {2, 2, 2}}, {{0, 0.5, 0.5}, {1, 1, 1}}, {true, false, false, true, false, false, 0.25}},
        {unit, {{3, 3, 3}, {4, 4, 4}}, {false, false, false, false, false, false, 0.0}},
        {unit, {{0, 0, 1.5}, {1, 1, 2}}, {false, false, false, false, false, false, 0.0}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const BoxRelation3D r = Vantrel3D::relateBoxSolids3D(c.a, c.b);
        EXPECT_EQ(r.intersects, c.expected.intersects) << i;
        EXPECT_EQ(r.touches, c.expected.touches) << i;
        EXPECT_EQ(r.overlaps, c.expected.overlaps) << i;
        EXPECT_EQ(r.firstCoversSecond, c.expected.firstCoversSecond) << i;
        EXPECT_EQ(r.secondCoversFirst, c.expected.secondCoversFirst) << i;
        EXPECT_EQ(r.equal, c.expected.equal) << i;
        EXPECT_DOUBLE_EQ(r.intersectionVolume, c.expected.intersectionVolume) << i;
    }
}

TEST(BoxSolid3D, RelationFailures)
{
    const BoxSolid3D bad{{0, 0, 0}, {NaN, 1, 1}};
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::relateBoxSolids3D(bad, unit); }), "invalid_argument: " + nonFinite);
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::relateBoxSolids3D(unit, {{0, 0, 0}, {0, 1, 1}}); }),
        "invalid_argument: " + noExtent);

    // Valid boxes whose common volume leaves the range of a double.
    const BoxSolid3D huge{{-8e307, -1e200, -1e200}, {8e307, 1e200, 1e200}};
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::relateBoxSolids3D(huge, huge); }),
        "overflow_error: Box volume outside numeric range");
    const BoxSolid3D minute{{0, 0, 0}, {1e-200, 1e-200, 1e-200}};
    EXPECT_EQ(boxOutcome([&] { Vantrel3D::relateBoxSolids3D(minute, minute); }),
        "overflow_error: Box volume outside numeric range");
}
