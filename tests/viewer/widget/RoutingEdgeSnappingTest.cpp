// The steps of routing between points snapped onto road edges.
#include "viewer/widget/RoutingEdgeSnapping.h"

#include "core/services/routing/RoutingEdge.h"
#include "core/services/routing/RoutingNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace RouteSnapping;
using Core::Routing::RoutingEdge;
using Core::Routing::RoutingNode;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A planar graph (one unit = one metre): 1 (0,0) - 2 (10,0) - 3 (10,10), the
// first road two-way at 36 km/h, the second one-way 2 -> 3 at 72 km/h with a
// middle vertex, so offsets cross a vertex.
RoutingGraph smallGraph()
{
    RoutingGraph graph;
    for (const auto& [id, x, y] : {std::tuple{1, 0.0, 0.0}, {2, 10.0, 0.0}, {3, 10.0, 10.0}}) {
        RoutingNode node;
        node.id = id;
        node.position = RoutingPoint(x, y);
        graph.addNode(node);
    }
    const auto addEdge = [&graph](int from, int to, QList<RoutingPoint> geometry, double speed) {
        RoutingEdge edge;
        edge.from = from;
        edge.to = to;
        edge.geometry = std::move(geometry);
        edge.distance = graph.polylineDistance(edge.geometry);
        edge.speedKmh = speed;
        graph.addEdge(edge);
    };
    addEdge(1, 2, {RoutingPoint(0, 0), RoutingPoint(10, 0)}, 36);
    addEdge(2, 1, {RoutingPoint(10, 0), RoutingPoint(0, 0)}, 36);
    addEdge(2, 3, {RoutingPoint(10, 0), RoutingPoint(10, 4), RoutingPoint(10, 10)}, 72);
    return graph;
}

TEST(RoutingEdgeSnapping, SnapsOntoTheNearestEdgeKeepingTheEarliestTie)
{
    const RoutingGraph graph = smallGraph();
    const RoutingEdgeSnap snap = snapPointToRoutingEdge(graph, RoutingPoint(3, 2), 5);
    ASSERT_TRUE(snap.found);
    EXPECT_EQ(snap.fromNode, 1) << "the forward edge precedes its reverse";
    EXPECT_DOUBLE_EQ(snap.distance, 2.0);
    EXPECT_DOUBLE_EQ(snap.offset, 3.0);
    EXPECT_DOUBLE_EQ(snap.edgeLength, 10.0);
    EXPECT_DOUBLE_EQ(snap.edgeSpeed, 36.0);

    const RoutingEdgeSnap bent = snapPointToRoutingEdge(graph, RoutingPoint(11, 7), 5);
    ASSERT_TRUE(bent.found);
    EXPECT_EQ(bent.fromNode, 2);
    EXPECT_DOUBLE_EQ(bent.offset, 7.0) << "the running sum crosses the middle vertex";

    EXPECT_FALSE(snapPointToRoutingEdge(graph, RoutingPoint(3, 2), 1.5).found);
    EXPECT_FALSE(snapPointToRoutingEdge(graph, RoutingPoint(3, 2), std::nan("")).found);
    EXPECT_TRUE(snapPointToRoutingEdge(graph, RoutingPoint(300, 200), kInfinity).found);
}

TEST(RoutingEdgeSnapping, GeometryFallsBackToTheNodes)
{
    RoutingGraph graph = smallGraph();
    RoutingEdge bare;
    bare.from = 1;
    bare.to = 3;
    EXPECT_EQ(routingEdgeGeometry(graph, bare), (QList<RoutingPoint>{RoutingPoint(0, 0), RoutingPoint(10, 10)}));
    bare.to = 99;
    EXPECT_EQ(routingEdgeGeometry(graph, bare), (QList<RoutingPoint>{RoutingPoint(0, 0)}));
}

TEST(RoutingEdgeSnapping, SubPolylinesAndPointsAlong)
{
    const RoutingGraph graph = smallGraph();
    const QList<RoutingPoint> line = {RoutingPoint(10, 0), RoutingPoint(10, 4), RoutingPoint(10, 10)};
    EXPECT_EQ(cumulativeRoutingDistances(graph, line), (QList<double>{0, 4, 10}));
    const struct {
        double from, to;
        QList<RoutingPoint> expected;
    } cases[] = {
        {1, 6, {RoutingPoint(10, 1), RoutingPoint(10, 4), RoutingPoint(10, 6)}},
        {6, 1, {RoutingPoint(10, 6), RoutingPoint(10, 4), RoutingPoint(10, 1)}},
        {-5, 2, {RoutingPoint(10, 0), RoutingPoint(10, 2)}},
        {4, 40, {RoutingPoint(10, 4), RoutingPoint(10, 10)}},
        {3, 3, {RoutingPoint(10, 3), RoutingPoint(10, 3)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routingSubPolyline(graph, line, c.from, c.to), c.expected) << c.from << "->" << c.to;
    EXPECT_EQ(routingSubPolyline(graph, {RoutingPoint(1, 1)}, 0, 5), (QList<RoutingPoint>{RoutingPoint(1, 1)}));
    EXPECT_EQ(pointAlongRoutingGeometry({}, {}, 3), RoutingPoint(0, 0));
    EXPECT_EQ(pointAlongRoutingGeometry({RoutingPoint(2, 3)}, {0}, 3), RoutingPoint(2, 3));
    // A repeated point gives a zero span: its own position.
    const QList<RoutingPoint> repeated = {RoutingPoint(0, 0), RoutingPoint(0, 0), RoutingPoint(5, 0)};
    EXPECT_EQ(pointAlongRoutingGeometry(repeated, {0, 0, 5}, 0), RoutingPoint(0, 0));
}

TEST(RoutingEdgeSnapping, LegValuesTable)
{
    const struct {
        double length, speed, defaultSpeed;
        RoutingCostMetric metric;
        double expectedLength, expectedTime, expectedCost;
    } cases[] = {
        {100, 36, 50, RoutingCostMetric::Distance, 100, 10, 100},
        {100, 36, 50, RoutingCostMetric::TravelTime, 100, 10, 10},
        {100, 0, 72, RoutingCostMetric::TravelTime, 100, 5, 5},
        {-3, 36, 50, RoutingCostMetric::Distance, 0, 0, 0},
        {std::nan(""), 36, 50, RoutingCostMetric::TravelTime, 0, 0, 0},
        {100, 0, 0, RoutingCostMetric::TravelTime, 100, kInfinity, kInfinity},
        {kInfinity, 36, 50, RoutingCostMetric::Distance, kInfinity, kInfinity, kInfinity},
    };
    for (const auto& c : cases) {
        const RoutingSnapLeg leg = makeRoutingSnapLeg(4, c.length, c.speed, {}, c.metric, c.defaultSpeed);
        EXPECT_EQ(leg.node, 4);
        EXPECT_DOUBLE_EQ(leg.length, c.expectedLength) << c.length;
        EXPECT_DOUBLE_EQ(leg.time, c.expectedTime) << c.length << " " << c.speed;
        EXPECT_DOUBLE_EQ(leg.cost, c.expectedCost) << c.length;
    }
}

TEST(RoutingEdgeSnapping, AppendingSkipsTheJoin)
{
    QList<RoutingPoint> target;
    appendRoutingPointsSkippingJoin(target, {RoutingPoint(0, 0), RoutingPoint(1, 0)});
    appendRoutingPointsSkippingJoin(target, {RoutingPoint(1, 0), RoutingPoint(2, 0)});
    appendRoutingPointsSkippingJoin(target, {});
    appendRoutingPointsSkippingJoin(target, {RoutingPoint(3, 0)});
    EXPECT_EQ(target, (QList<RoutingPoint>{RoutingPoint(0, 0), RoutingPoint(1, 0), RoutingPoint(2, 0),
                                           RoutingPoint(3, 0)}));
}

TEST(RoutingEdgeSnapping, RoutesBetweenSnaps)
{
    const RoutingGraph graph = smallGraph();
    const auto snap = [&graph](double x, double y) { return snapPointToRoutingEdge(graph, RoutingPoint(x, y), 5); };

    SnappedRoute none = routeBetweenEdgeSnaps(graph, RoutingEdgeSnap(), snap(3, 1), RoutingCostMetric::Distance, 50);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.route.message, QStringLiteral("Route endpoints could not be snapped to edges."));

    // Same two-way edge, either direction: the direct stretch.
    SnappedRoute direct = routeBetweenEdgeSnaps(graph, snap(7, 1), snap(2, 1), RoutingCostMetric::Distance, 50);
    ASSERT_TRUE(direct.found);
    EXPECT_EQ(direct.route.nodePath, (QList<int>{1, 2}));
    EXPECT_DOUBLE_EQ(direct.route.totalDistance, 5.0);
    EXPECT_EQ(direct.route.geometry, (QList<RoutingPoint>{RoutingPoint(7, 0), RoutingPoint(2, 0)}));

    // Across two edges: out through node 2.
    SnappedRoute across = routeBetweenEdgeSnaps(graph, snap(4, 1), snap(11, 8), RoutingCostMetric::TravelTime, 50);
    ASSERT_TRUE(across.found);
    EXPECT_EQ(across.fromNode, 2);
    EXPECT_EQ(across.toNode, 2);
    EXPECT_DOUBLE_EQ(across.route.totalDistance, 6.0 + 8.0);
    EXPECT_DOUBLE_EQ(across.route.totalTime, 6.0 / 10.0 + 8.0 / 20.0);
    EXPECT_EQ(across.route.geometry, (QList<RoutingPoint>{RoutingPoint(4, 0), RoutingPoint(10, 0),
                                                          RoutingPoint(10, 4), RoutingPoint(10, 8)}));

    // Against the one-way edge there is no way back.
    SnappedRoute against = routeBetweenEdgeSnaps(graph, snap(11, 8), snap(4, 1), RoutingCostMetric::Distance, 50);
    EXPECT_FALSE(against.found);
    EXPECT_EQ(against.route.message, QStringLiteral("No route found between snapped road segments."));
    EXPECT_TRUE(std::isinf(against.route.cost));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
