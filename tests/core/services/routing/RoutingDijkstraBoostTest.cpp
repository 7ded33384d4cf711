// Costs of full searches and routes on a seeded random road graph, checked
// against Boost Graph's Dijkstra.
#include "core/services/routing/RoutingDijkstra.h"

#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace Vantrel::Core::Routing;

namespace {

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, double>>;

constexpr int kNodes = 100000;
constexpr double kDefaultSpeed = 40.0;

// Edge cost written out here again, so that the check does not reuse the code it checks.
double expectedCost(const RoutingEdge& edge, RoutingCostMetric metric)
{
    if (edge.distance < 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    if (metric == RoutingCostMetric::Distance) {
        return edge.distance;
    }
    const double speed = edge.speedKmh > 0.0 ? edge.speedKmh : kDefaultSpeed;
    return speed > 0.0 ? edge.distance * 3.6 / speed : std::numeric_limits<double>::infinity();
}

struct RandomRoadGraph {
    RoutingGraph graph;
    std::vector<int> idOf; // boost vertex -> node id

    explicit RandomRoadGraph(bool contiguousIds)
    {
        std::mt19937_64 random(20240611);
        idOf.resize(kNodes);
        for (int i = 0; i < kNodes; ++i) {
            idOf[static_cast<size_t>(i)] = contiguousIds ? i : 7 + 3 * i;
        }
        if (!contiguousIds) {
            std::shuffle(idOf.begin(), idOf.end(), random);
        }
        std::uniform_real_distribution<double> coordinate(0.0, 20000.0);
        std::vector<RoutingPoint> position(kNodes);
        for (int i = 0; i < kNodes; ++i) {
            RoutingNode node;
            node.id = idOf[static_cast<size_t>(i)];
            node.position = RoutingPoint(coordinate(random), coordinate(random));
            position[static_cast<size_t>(i)] = node.position;
            graph.addNode(node);
        }
        // Mostly local links (neighbouring vertex numbers), a few long ones,
        // some one-way, some parallel, loops, unusable speeds and lengths.
        std::uniform_int_distribution<int> near(-40, 40);
        std::uniform_int_distribution<int> any(0, kNodes - 1);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double speeds[] = { 30, 50, 50, 70, 90, 120, 0, -10 };
        std::uniform_int_distribution<int> speedPick(0, 7);
        for (int i = 0; i < kNodes; ++i) {
            for (int k = 0; k < 2; ++k) {
                const int j = unit(random) < 0.02 ? any(random) : (i + near(random) + kNodes) % kNodes;
                RoutingEdge edge;
                edge.from = idOf[static_cast<size_t>(i)];
                edge.to = idOf[static_cast<size_t>(j)];
                edge.distance = position[static_cast<size_t>(i)].distanceTo(position[static_cast<size_t>(j)])
                    * (1.0 + 0.3 * unit(random));
                if (unit(random) < 0.01) {
                    edge.distance = -edge.distance;
                }
                edge.speedKmh = speeds[speedPick(random)];
                graph.addEdge(edge);
                if (unit(random) < 0.8) {
                    std::swap(edge.from, edge.to);
                    graph.addEdge(edge);
                }
            }
        }
    }

    BoostGraph toBoost(RoutingCostMetric metric) const
    {
        std::vector<int> vertexOf(static_cast<size_t>(*std::max_element(idOf.begin(), idOf.end())) + 1, -1);
        for (int i = 0; i < kNodes; ++i) {
            vertexOf[static_cast<size_t>(idOf[static_cast<size_t>(i)])] = i;
        }
        BoostGraph boostGraph(kNodes);
        for (const RoutingEdge& edge : graph.edges()) {
            const double cost = expectedCost(edge, metric);
            if (std::isfinite(cost)) {
                boost::add_edge(vertexOf[static_cast<size_t>(edge.from)], vertexOf[static_cast<size_t>(edge.to)],
                                cost, boostGraph);
            }
        }
        return boostGraph;
    }
};

std::vector<double> boostCosts(const BoostGraph& graph, int source)
{
    std::vector<double> distances(boost::num_vertices(graph));
    boost::dijkstra_shortest_paths(graph, static_cast<BoostGraph::vertex_descriptor>(source),
                                   boost::distance_map(distances.data()));
    return distances;
}

bool nearlyEqual(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

class RoutingDijkstraBoost : public ::testing::TestWithParam<bool> { };

TEST_P(RoutingDijkstraBoost, FullSearchCostsMatchBoost)
{
    const RandomRoadGraph road(GetParam());
    for (const RoutingCostMetric metric : { RoutingCostMetric::Distance, RoutingCostMetric::TravelTime }) {
        const BoostGraph boostGraph = road.toBoost(metric);
        for (const int source : { 0, 4242, kNodes - 1 }) {
            const std::vector<double> expected = boostCosts(boostGraph, source);
            const RoutingDijkstraResult result =
                RoutingDijkstra::run(road.graph, road.idOf[static_cast<size_t>(source)], -1, metric, kDefaultSpeed);
            int reached = 0;
            int mismatches = 0;
            for (int v = 0; v < kNodes; ++v) {
                const int id = road.idOf[static_cast<size_t>(v)];
                const bool boostReached = expected[static_cast<size_t>(v)] < std::numeric_limits<double>::max();
                reached += boostReached ? 1 : 0;
                if (boostReached != result.hasPathTo(id)
                    || (boostReached && !nearlyEqual(result.costTo(id), expected[static_cast<size_t>(v)]))) {
                    ++mismatches;
                }
            }
            EXPECT_EQ(mismatches, 0) << "metric " << static_cast<int>(metric) << ", source " << source;
            EXPECT_EQ(result.costs.size(), reached);
            EXPECT_EQ(result.previousNode.size(), reached - 1);
            EXPECT_GT(reached, kNodes / 2); // the graph is mostly connected
        }
    }
}

TEST_P(RoutingDijkstraBoost, RoutesMatchBoost)
{
    const RandomRoadGraph road(GetParam());
    const RoutingCostMetric metric = RoutingCostMetric::TravelTime;
    const BoostGraph boostGraph = road.toBoost(metric);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(0, kNodes - 1);
    for (int round = 0; round < 15; ++round) {
        const int from = any(random);
        const int to = any(random);
        const std::vector<double> expected = boostCosts(boostGraph, from);
        double cost = 0.0;
        const QList<int> path = RoutingDijkstra::shortestNodePath(road.graph, road.idOf[static_cast<size_t>(from)],
                                                                  road.idOf[static_cast<size_t>(to)], &cost, metric,
                                                                  kDefaultSpeed);
        const double want = expected[static_cast<size_t>(to)];
        if (want == std::numeric_limits<double>::max()) {
            EXPECT_TRUE(path.isEmpty());
            continue;
        }
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(nearlyEqual(cost, want)) << cost << " vs " << want;
        // The path is made of real edges and costs what was reported.
        double sum = 0.0;
        for (qsizetype i = 1; i < path.size(); ++i) {
            double best = std::numeric_limits<double>::infinity();
            for (const RoutingEdge* edge : road.graph.outEdges(path.at(i - 1))) {
                if (edge->to == path.at(i)) {
                    best = std::min(best, expectedCost(*edge, metric));
                }
            }
            sum += best;
        }
        EXPECT_TRUE(nearlyEqual(sum, want)) << sum << " vs " << want;
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, RoutingDijkstraBoost, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Contiguous" : "Shuffled";
                         });

} // namespace
