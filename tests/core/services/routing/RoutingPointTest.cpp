#include "core/services/routing/RoutingPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Routing;

namespace {

using Vantrel::Testing::NaN;

TEST(RoutingPoint, DefaultsToOrigin)
{
    const RoutingPoint point;
    EXPECT_EQ(point.x, 0.0);
    EXPECT_EQ(point.y, 0.0);
    EXPECT_TRUE(point.isNull());
    EXPECT_FALSE(RoutingPoint(0.0, 1e-300).isNull());
}

TEST(RoutingPoint, ComparesExactly)
{
    struct Case {
        RoutingPoint a;
        RoutingPoint b;
        bool equal;
    };
    const Case cases[] = {
        { { 1.0, 2.0 }, { 1.0, 2.0 }, true },
        { { 1.0, 2.0 }, { 1.0, 2.0000000001 }, false },
        { { 0.0, 0.0 }, { -0.0, 0.0 }, true },
        { { NaN, 0.0 }, { NaN, 0.0 }, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.x << "," << c.a.y;
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(RoutingPoint, DistanceIsPlanarEuclidean)
{
    EXPECT_DOUBLE_EQ(RoutingPoint(0, 0).distanceTo(RoutingPoint(3, 4)), 5.0);
    EXPECT_DOUBLE_EQ(RoutingPoint(-1, -1).distanceTo(RoutingPoint(-1, -1)), 0.0);
    EXPECT_TRUE(std::isnan(RoutingPoint(NaN, 0).distanceTo(RoutingPoint(0, 0))));
}

} // namespace
