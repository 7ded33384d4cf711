#include "core/services/routing/RoutingDijkstra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Routing;

namespace {

using Vantrel::Testing::Inf;
constexpr RoutingCostMetric Distance = RoutingCostMetric::Distance;
constexpr RoutingCostMetric TravelTime = RoutingCostMetric::TravelTime;

void addNodeAt(RoutingGraph& graph, int id, double x, double y)
{
    RoutingNode node;
    node.id = id;
    node.position = RoutingPoint(x, y);
    graph.addNode(node);
}

int addEdge(RoutingGraph& graph, int from, int to, double distance, double speedKmh = 50.0,
            QList<RoutingPoint> geometry = {})
{
    RoutingEdge edge;
    edge.from = from;
    edge.to = to;
    edge.distance = distance;
    edge.speedKmh = speedKmh;
    edge.geometry = std::move(geometry);
    return graph.addEdge(edge);
}

// Nodes 1 and 2 joined directly (1000 m at 30 km/h) and over node 3 (two
// edges of 600 m at 100 km/h).
RoutingGraph triangle()
{
    RoutingGraph graph;
    addNodeAt(graph, 1, 0, 0);
    addNodeAt(graph, 2, 1000, 0);
    addNodeAt(graph, 3, 500, 300);
    addEdge(graph, 1, 2, 1000, 30);
    addEdge(graph, 1, 3, 600, 100);
    addEdge(graph, 3, 2, 600, 100);
    return graph;
}

TEST(RoutingDijkstra, RouteToItself)
{
    const RoutingGraph graph = triangle();
    for (const RoutingCostMetric metric : { Distance, TravelTime }) {
        const RoutingRoute route = RoutingDijkstra::shortestRoute(graph, 3, 3, metric, 50.0);
        EXPECT_TRUE(route.found);
        EXPECT_EQ(route.nodePath, QList<int>({ 3 }));
        EXPECT_EQ(route.geometry, QList<RoutingPoint>({ { 500, 300 } }));
        EXPECT_EQ(route.totalDistance, 0.0);
        EXPECT_EQ(route.totalTime, 0.0);
        EXPECT_EQ(route.cost, 0.0);
        EXPECT_TRUE(route.message.isEmpty());
        EXPECT_EQ(route.size(), 1);
    }
}

TEST(RoutingDijkstra, NoRouteCases)
{
    RoutingGraph graph = triangle();
    addNodeAt(graph, 4, 9, 9); // isolated
    struct Case {
        int from;
        int to;
    };
    const Case cases[] = { { 1, 99 }, { 1, -1 }, { 99, 1 }, { 1, 4 }, { 2, 1 } };
    for (const Case& c : cases) {
        const RoutingRoute route = RoutingDijkstra::shortestRoute(graph, c.from, c.to, Distance, 50.0);
        EXPECT_FALSE(route.found) << c.from << "->" << c.to;
        EXPECT_EQ(route.message, QStringLiteral("No route found."));
        EXPECT_EQ(route.cost, Inf);
        EXPECT_TRUE(route.isEmpty());
        EXPECT_TRUE(route.geometry.isEmpty());
        EXPECT_EQ(route.totalDistance, 0.0);
        EXPECT_EQ(route.vehicleId, -1);

        double cost = 0.0;
        EXPECT_TRUE(RoutingDijkstra::shortestNodePath(graph, c.from, c.to, &cost, Distance, 50.0).isEmpty());
        EXPECT_EQ(cost, Inf);
    }
}

TEST(RoutingDijkstra, MetricChoosesTheRoute)
{
    const RoutingGraph graph = triangle();
    struct Case {
        RoutingCostMetric metric;
        QList<int> path;
        double cost;
        double totalDistance;
        double totalTime;
    };
    const Case cases[] = {
        { Distance, { 1, 2 }, 1000.0, 1000.0, 120.0 },
        { TravelTime, { 1, 3, 2 }, 43.2, 1200.0, 43.2 },
        { static_cast<RoutingCostMetric>(7), { 1, 3, 2 }, 43.2, 1200.0, 43.2 }, // any other value is travel time
    };
    for (const Case& c : cases) {
        const RoutingRoute route = RoutingDijkstra::shortestRoute(graph, 1, 2, c.metric, 50.0);
        EXPECT_TRUE(route.found);
        EXPECT_EQ(route.nodePath, c.path);
        EXPECT_NEAR(route.cost, c.cost, 1e-9);
        EXPECT_NEAR(route.totalDistance, c.totalDistance, 1e-9);
        EXPECT_NEAR(route.totalTime, c.totalTime, 1e-9);

        double cost = 0.0;
        EXPECT_EQ(RoutingDijkstra::shortestNodePath(graph, 1, 2, &cost, c.metric, 50.0), c.path);
        EXPECT_NEAR(cost, c.cost, 1e-9);
        EXPECT_EQ(RoutingDijkstra::shortestNodePath(graph, 1, 2, nullptr, c.metric, 50.0), c.path);
    }
}

TEST(RoutingDijkstra, ImpassableEdges)
{
    struct Case {
        double distance;
        double speed;
        double defaultSpeed;
        RoutingCostMetric metric;
        bool found;
        double cost;
    };
    const Case cases[] = {
        { 100, 0, 0, TravelTime, false, Inf },
        { 100, 0, 0, Distance, true, 100 },
        { 100, 0, 36, TravelTime, true, 10 }, // default speed stands in
        { 100, -5, -1, TravelTime, false, Inf },
        { -100, 50, 50, Distance, false, Inf },
        { -100, 50, 50, TravelTime, false, Inf },
        { std::nan(""), 50, 50, Distance, false, Inf },
        { 0, 50, 50, Distance, true, 0 },
    };
    for (const Case& c : cases) {
        RoutingGraph graph;
        addNodeAt(graph, 0, 0, 0);
        addNodeAt(graph, 1, 1, 0);
        addEdge(graph, 0, 1, c.distance, c.speed);
        const RoutingRoute route = RoutingDijkstra::shortestRoute(graph, 0, 1, c.metric, c.defaultSpeed);
        EXPECT_EQ(route.found, c.found) << c.distance << " m, " << c.speed << " km/h";
        EXPECT_EQ(route.cost, c.cost) << c.distance << " m, " << c.speed << " km/h";
    }
}

TEST(RoutingDijkstra, EqualCostsAreTakenInNodeIdOrder)
{
    // 0 reaches 5 and 3 at the same cost; both lead to 9 at the same cost,
    // so 9 keeps the predecessor taken from the queue first: the smaller id.
    RoutingGraph graph;
    for (const int id : { 0, 5, 3, 9 }) {
        addNodeAt(graph, id, id, 0);
    }
    addEdge(graph, 0, 5, 1);
    addEdge(graph, 0, 3, 1);
    addEdge(graph, 5, 9, 1);
    addEdge(graph, 3, 9, 1);
    const RoutingDijkstraResult result = RoutingDijkstra::run(graph, 0, -1, Distance, 50.0);
    EXPECT_EQ(result.previousNode.value(9), 3);
    EXPECT_EQ(RoutingDijkstra::extractNodePath(result, 9), QList<int>({ 0, 3, 9 }));

    // A search towards 3 stops when 3 is taken, before 5 is expanded.
    const RoutingDijkstraResult toThree = RoutingDijkstra::run(graph, 0, 3, Distance, 50.0);
    EXPECT_TRUE(toThree.hasPathTo(5));
    EXPECT_FALSE(toThree.hasPathTo(9));
}

TEST(RoutingDijkstra, ParallelEdgesTotalsComeFromTheFirstEdge)
{
    RoutingGraph graph;
    addNodeAt(graph, 0, 0, 0);
    addNodeAt(graph, 1, 100, 0);
    addEdge(graph, 0, 1, 100, 30);
    const int fast = addEdge(graph, 0, 1, 100, 90);
    const RoutingDijkstraResult result = RoutingDijkstra::run(graph, 0, 1, TravelTime, 50.0);
    EXPECT_NEAR(result.costTo(1), 4.0, 1e-12);
    EXPECT_EQ(result.previousEdge.value(1), fast);

    const RoutingRoute route = RoutingDijkstra::shortestRoute(graph, 0, 1, TravelTime, 50.0);
    EXPECT_NEAR(route.totalTime, 12.0, 1e-12);
    EXPECT_NEAR(route.cost, 12.0, 1e-12);
    EXPECT_EQ(route.totalDistance, 100.0);
}

TEST(RoutingDijkstra, RunFillsTables)
{
    const RoutingGraph graph = triangle();
    const RoutingDijkstraResult result = RoutingDijkstra::run(graph, 1, -1, Distance, 50.0);
    EXPECT_EQ(result.source, 1);
    EXPECT_EQ(result.costs, (QHash<int, double> { { 1, 0.0 }, { 2, 1000.0 }, { 3, 600.0 } }));
    EXPECT_EQ(result.previousNode, (QHash<int, int> { { 2, 1 }, { 3, 1 } }));
    EXPECT_EQ(result.previousEdge, (QHash<int, int> { { 2, 0 }, { 3, 1 } }));
    EXPECT_EQ(result.costTo(42), Inf);
    EXPECT_TRUE(result.hasPathTo(1));
    EXPECT_FALSE(result.hasPathTo(42));

    struct Case {
        int source;
        int target;
    };
    const Case missing[] = { { 99, -1 }, { 1, 99 }, { -1, -1 } };
    for (const Case& c : missing) {
        const RoutingDijkstraResult none = RoutingDijkstra::run(graph, c.source, c.target, Distance, 50.0);
        EXPECT_EQ(none.source, c.source);
        EXPECT_TRUE(none.costs.isEmpty());
        EXPECT_TRUE(none.previousNode.isEmpty());
        EXPECT_TRUE(none.previousEdge.isEmpty());
    }
}

TEST(RoutingDijkstra, ExtractNodePath)
{
    RoutingDijkstraResult result;
    result.source = 1;
    result.costs = { { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 3 }, { 5, 4 }, { 6, 5 } };
    result.previousNode = { { 2, 1 }, { 3, 2 }, { 4, 3 }, { 5, 6 }, { 6, 5 } };
    struct Case {
        int node;
        QList<int> path;
    };
    const Case cases[] = {
        { 1, { 1 } },
        { 4, { 1, 2, 3, 4 } },
        { 9, {} }, // not reached
        { 5, {} }, // a cycle that never reaches the source
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoutingDijkstra::extractNodePath(result, c.node), c.path) << c.node;
    }
    result.previousNode.remove(3);
    EXPECT_TRUE(RoutingDijkstra::extractNodePath(result, 4).isEmpty());
    result.costs.remove(1);
    EXPECT_TRUE(RoutingDijkstra::extractNodePath(result, 1).isEmpty());
}

TEST(RoutingDijkstra, GeometryStitchesEdges)
{
    RoutingGraph graph;
    addNodeAt(graph, 0, 0, 0);
    addNodeAt(graph, 1, 10, 0);
    addNodeAt(graph, 2, 10, 10);
    addNodeAt(graph, 3, 20, 10);
    addEdge(graph, 0, 1, 10, 50, { { 0, 0 }, { 5, 1 }, { 10, 0 } });
    addEdge(graph, 1, 2, 10, 50, { { 10, 0 }, { 11, 5 }, { 10, 10 } });
    addEdge(graph, 2, 3, 10, 50, { { 10, 10 } }); // a single point counts as none
    addEdge(graph, 3, 0, 10, 50, { { 19, 9 }, { 1, 1 } }); // does not start at the last point

    struct Case {
        QList<int> path;
        QList<RoutingPoint> geometry;
    };
    const Case cases[] = {
        { {}, {} },
        { { 0 }, { { 0, 0 } } },
        { { 0, 1, 2 }, { { 0, 0 }, { 5, 1 }, { 10, 0 }, { 11, 5 }, { 10, 10 } } },
        { { 1, 2, 3 }, { { 10, 0 }, { 11, 5 }, { 10, 10 }, { 20, 10 } } },
        { { 2, 3, 0 }, { { 10, 10 }, { 20, 10 }, { 19, 9 }, { 1, 1 } } },
        { { 0, 2 }, { { 0, 0 }, { 10, 10 } } }, // no edge: the node position
        { { 7, 1, 2 }, { { 10, 0 }, { 11, 5 }, { 10, 10 } } }, // unknown first node
        { { 2, 7 }, { { 10, 10 } } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoutingDijkstra::pathToGeometry(graph, c.path), c.geometry) << c.path.size();
    }
    const RoutingRoute route = RoutingDijkstra::shortestRoute(graph, 0, 3, Distance, 50.0);
    EXPECT_EQ(route.geometry, cases[2].geometry + QList<RoutingPoint>({ { 20, 10 } }));
}

TEST(RoutingDijkstra, CostMatrices)
{
    const RoutingGraph graph = triangle();
    const QList<QList<double>> times = RoutingDijkstra::allPairsTravelTimes(graph, { 1, 9 }, 50.0);
    EXPECT_EQ(times, (QList<QList<double>> { { 0.0, Inf }, { Inf, Inf } }));

    const QList<QList<double>> distances = RoutingDijkstra::allPairsDistances(graph, { 2, 1, 3, 1 });
    ASSERT_EQ(distances.size(), 4);
    EXPECT_EQ(distances.at(0), QList<double>({ 0.0, Inf, Inf, Inf }));
    EXPECT_EQ(distances.at(1), QList<double>({ 1000.0, 0.0, 600.0, 0.0 }));
    EXPECT_EQ(distances.at(2), QList<double>({ 600.0, Inf, 0.0, Inf }));
    EXPECT_EQ(distances.at(3), distances.at(1));
    EXPECT_TRUE(RoutingDijkstra::allPairsDistances(graph, {}).isEmpty());

    const QList<QList<double>> fast = RoutingDijkstra::allPairsTravelTimes(graph, { 1, 2 }, 50.0);
    EXPECT_NEAR(fast.at(0).at(1), 43.2, 1e-9);

    // The distance matrix always uses 50 km/h, which matters only for travel time.
    RoutingGraph slow;
    addNodeAt(slow, 0, 0, 0);
    addNodeAt(slow, 1, 1, 0);
    addEdge(slow, 0, 1, 360, 0);
    EXPECT_EQ(RoutingDijkstra::allPairsDistances(slow, { 0, 1 }).at(0).at(1), 360.0);
    EXPECT_NEAR(RoutingDijkstra::allPairsTravelTimes(slow, { 0, 1 }, 36.0).at(0).at(1), 36.0, 1e-12);
    EXPECT_EQ(RoutingDijkstra::allPairsTravelTimes(slow, { 0, 1 }, 0.0).at(0).at(1), Inf);
}

TEST(RoutingDijkstra, ZeroCostCyclesEnd)
{
    RoutingGraph graph;
    for (int id = 0; id < 4; ++id) {
        addNodeAt(graph, id, id, 0);
    }
    addEdge(graph, 0, 1, 0);
    addEdge(graph, 1, 2, 0);
    addEdge(graph, 2, 0, 0);
    addEdge(graph, 2, 2, 0);
    addEdge(graph, 2, 3, 5);
    const RoutingDijkstraResult result = RoutingDijkstra::run(graph, 0, -1, Distance, 50.0);
    EXPECT_EQ(result.costTo(2), 0.0);
    EXPECT_EQ(result.costTo(3), 5.0);
    EXPECT_FALSE(result.previousNode.contains(0));
    EXPECT_EQ(RoutingDijkstra::extractNodePath(result, 3), QList<int>({ 0, 1, 2, 3 }));
}

TEST(RoutingDijkstra, EdgesToIdsThatAreNoNodes)
{
    // addEdge does not check its ends; the search follows such edges anyway.
    RoutingGraph graph;
    addNodeAt(graph, 0, 0, 0);
    addNodeAt(graph, 1, 1, 0);
    addEdge(graph, 0, 50, 1);
    addEdge(graph, 50, 1, 1);
    addEdge(graph, 0, -7, 4);
    const RoutingDijkstraResult result = RoutingDijkstra::run(graph, 0, -1, Distance, 50.0);
    EXPECT_EQ(result.costTo(50), 1.0);
    EXPECT_EQ(result.costTo(-7), 4.0);
    EXPECT_EQ(RoutingDijkstra::extractNodePath(result, 1), QList<int>({ 0, 50, 1 }));
    EXPECT_EQ(RoutingDijkstra::shortestRoute(graph, 0, 1, Distance, 50.0).nodePath, QList<int>({ 0, 50, 1 }));
    // A target that is no node is not searched for.
    EXPECT_FALSE(RoutingDijkstra::shortestRoute(graph, 0, 50, Distance, 50.0).found);
    // A negative target searches everything, and -7 was reached.
    double cost = 0.0;
    EXPECT_EQ(RoutingDijkstra::shortestNodePath(graph, 0, -7, &cost, Distance, 50.0), QList<int>({ 0, -7 }));
    EXPECT_EQ(cost, 4.0);
    EXPECT_EQ(RoutingDijkstra::allPairsDistances(graph, { 0, 50 }).at(0).at(1), 1.0);
}

TEST(RoutingDijkstra, NodeIdsNeedNotBeContiguous)
{
    // The same ring graph under three numberings: contiguous, with gaps, and spread wide.
    const auto ring = [](auto idOf) {
        RoutingGraph graph;
        for (int i = 0; i < 40; ++i) {
            addNodeAt(graph, idOf(i), i, 0);
        }
        for (int i = 0; i < 40; ++i) {
            addEdge(graph, idOf(i), idOf((i + 1) % 40), 1.0 + (i % 7));
            addEdge(graph, idOf(i), idOf((i + 9) % 40), 9.5);
        }
        return graph;
    };
    const auto contiguousId = [](int i) { return i; };
    const auto gappedId = [](int i) { return 3 * i + 11; };
    const auto spreadId = [](int i) { return (i * 53) % 40 * 50000000; };
    const RoutingGraph contiguous = ring(contiguousId);
    const RoutingGraph gapped = ring(gappedId);
    const RoutingGraph spread = ring(spreadId);
    for (const int source : { 0, 17 }) {
        const RoutingDijkstraResult a = RoutingDijkstra::run(contiguous, source, -1, Distance, 50.0);
        const RoutingDijkstraResult b = RoutingDijkstra::run(gapped, gappedId(source), -1, Distance, 50.0);
        const RoutingDijkstraResult c = RoutingDijkstra::run(spread, spreadId(source), -1, Distance, 50.0);
        ASSERT_EQ(a.costs.size(), 40);
        ASSERT_EQ(b.costs.size(), 40);
        ASSERT_EQ(c.costs.size(), 40);
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(b.costTo(gappedId(i)), a.costTo(i));
            EXPECT_EQ(c.costTo(spreadId(i)), a.costTo(i));
        }
    }
}

TEST(RoutingDijkstra, SearchesSeeEveryChangeOfTheGraph)
{
    RoutingGraph graph = triangle();
    EXPECT_EQ(RoutingDijkstra::run(graph, 1, 2, Distance, 50.0).costTo(2), 1000.0);
    const RoutingGraph before = graph;

    addEdge(graph, 1, 2, 10);
    EXPECT_EQ(RoutingDijkstra::run(graph, 1, 2, Distance, 50.0).costTo(2), 10.0);
    EXPECT_EQ(RoutingDijkstra::run(before, 1, 2, Distance, 50.0).costTo(2), 1000.0);

    graph.removeEdge(3);
    EXPECT_EQ(RoutingDijkstra::run(graph, 1, 2, Distance, 50.0).costTo(2), 1000.0);
    graph.removeNode(3);
    EXPECT_FALSE(RoutingDijkstra::run(graph, 1, -1, Distance, 50.0).hasPathTo(3));
    addNodeAt(graph, 8, 0, 0);
    EXPECT_TRUE(RoutingDijkstra::run(graph, 8, -1, Distance, 50.0).hasPathTo(8));
    addEdge(graph, 8, 1, 1);
    EXPECT_EQ(RoutingDijkstra::run(graph, 8, -1, Distance, 50.0).costTo(2), 1001.0);
    graph.buildFromPolylines({ { { 0, 0 }, { 3, 4 } } }, {}, 1.0, true, false, 1.0);
    EXPECT_EQ(RoutingDijkstra::run(graph, 0, -1, Distance, 50.0).costTo(1), 5.0);
    graph.clear();
    EXPECT_TRUE(RoutingDijkstra::run(graph, 0, -1, Distance, 50.0).costs.isEmpty());
}

TEST(RoutingDijkstra, ConcurrentSearchesOnOneGraph)
{
    RoutingGraph graph;
    const int side = 60;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            addNodeAt(graph, y * side + x, x, y);
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int id = y * side + x;
            if (x + 1 < side) {
                addEdge(graph, id, id + 1, 1.0 + (id % 3));
                addEdge(graph, id + 1, id, 1.0 + (id % 5));
            }
            if (y + 1 < side) {
                addEdge(graph, id, id + side, 1.5);
                addEdge(graph, id + side, id, 2.5);
            }
        }
    }
    // Every thread builds the search tables of an untouched graph at once.
    const RoutingGraph shared = graph;
    std::vector<QList<int>> paths(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < paths.size(); ++t) {
        threads.emplace_back([&shared, &paths, t] {
            for (int round = 0; round < 20; ++round) {
                paths[t] = RoutingDijkstra::shortestRoute(shared, 0, side * side - 1, Distance, 50.0).nodePath;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const QList<int> expected = RoutingDijkstra::shortestRoute(graph, 0, side * side - 1, Distance, 50.0).nodePath;
    ASSERT_FALSE(expected.isEmpty());
    for (const QList<int>& path : paths) {
        EXPECT_EQ(path, expected);
    }
}

} // namespace
