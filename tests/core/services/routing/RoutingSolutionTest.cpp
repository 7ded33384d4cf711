#include "core/services/routing/RoutingSolution.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Routing;

namespace {

RoutingRoute routeOf(QList<int> path, double distance, double time)
{
    RoutingRoute route;
    route.nodePath = std::move(path);
    route.totalDistance = distance;
    route.totalTime = time;
    return route;
}

TEST(RoutingSolution, Defaults)
{
    const RoutingSolution solution;
    EXPECT_TRUE(solution.routes.isEmpty());
    EXPECT_EQ(solution.computeTimeMs, 0);
    EXPECT_TRUE(solution.algorithm.isEmpty());
    EXPECT_EQ(solution.iterations, 0);
    EXPECT_TRUE(solution.feasible);
    EXPECT_TRUE(solution.message.isEmpty());
    EXPECT_EQ(solution.totalDistance(), 0.0);
    EXPECT_EQ(solution.totalTime(), 0.0);
    EXPECT_EQ(solution.vehiclesUsed(), 0);
}

TEST(RoutingSolution, SumsRoutes)
{
    RoutingSolution solution;
    solution.routes = { routeOf({ 1, 2 }, 100.0, 10.0), routeOf({}, 0.0, 0.0), routeOf({ 3 }, 50.5, 2.5) };
    EXPECT_EQ(solution.vehiclesUsed(), 2);
    EXPECT_DOUBLE_EQ(solution.totalDistance(), 150.5);
    EXPECT_DOUBLE_EQ(solution.totalTime(), 12.5);
}

} // namespace
