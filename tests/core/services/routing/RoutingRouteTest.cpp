#include "core/services/routing/RoutingRoute.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Routing;

namespace {

TEST(RoutingRoute, Defaults)
{
    const RoutingRoute route;
    EXPECT_EQ(route.vehicleId, -1);
    EXPECT_TRUE(route.isEmpty());
    EXPECT_EQ(route.size(), 0);
    EXPECT_TRUE(route.geometry.isEmpty());
    EXPECT_EQ(route.totalDistance, 0.0);
    EXPECT_EQ(route.totalTime, 0.0);
    EXPECT_EQ(route.load, 0.0);
    EXPECT_EQ(route.cost, 0.0);
    EXPECT_TRUE(route.found);
    EXPECT_TRUE(route.message.isEmpty());
}

} // namespace
