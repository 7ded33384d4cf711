#include "core/services/routing/RoutingEdge.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Routing;

namespace {

TEST(RoutingEdge, Defaults)
{
    const RoutingEdge edge;
    EXPECT_EQ(edge.id, -1);
    EXPECT_EQ(edge.from, -1);
    EXPECT_EQ(edge.to, -1);
    EXPECT_EQ(edge.distance, 0.0);
    EXPECT_EQ(edge.speedKmh, 50.0);
    EXPECT_FALSE(edge.oneWay);
    EXPECT_TRUE(edge.geometry.isEmpty());
    EXPECT_TRUE(edge.attributes.isEmpty());
}

TEST(RoutingEdge, TravelTime)
{
    struct Case {
        double distance;
        double speedKmh;
        double seconds;
    };
    const Case cases[] = {
        { 1000.0, 36.0, 100.0 },
        { 1000.0, 0.0, 0.0 },
        { 1000.0, -20.0, 0.0 },
        { -360.0, 36.0, -36.0 }, // the sign of the distance is not checked
    };
    for (const Case& c : cases) {
        RoutingEdge edge;
        edge.distance = c.distance;
        edge.speedKmh = c.speedKmh;
        EXPECT_DOUBLE_EQ(edge.travelTime(), c.seconds) << c.distance << " m at " << c.speedKmh;
    }
}

} // namespace
