#include "core/services/routing/RoutingNodeIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Routing;

namespace {

using Vantrel::Testing::Inf;
using Vantrel::Testing::NaN;

struct NodeSpec {
    int id;
    RoutingPoint position;
};

RoutingGraph graphOf(std::initializer_list<NodeSpec> nodes)
{
    RoutingGraph graph;
    for (const NodeSpec& spec : nodes) {
        RoutingNode node;
        node.id = spec.id;
        node.position = spec.position;
        graph.addNode(node);
    }
    return graph;
}

RoutingNodeIndex indexOf(const RoutingGraph& graph, double cellSize)
{
    RoutingNodeIndex index;
    index.build(graph, cellSize);
    return index;
}

TEST(RoutingNodeIndex, EmptyAndUnbuilt)
{
    const RoutingNodeIndex empty = indexOf(RoutingGraph(), 5.0);
    EXPECT_TRUE(empty.isBuilt());
    EXPECT_EQ(empty.nodeCount(), 0);
    EXPECT_EQ(empty.cellSize(), 1.0);
    EXPECT_FALSE(empty.nearestNode({ 0, 0 }, Inf).found());

    RoutingNodeIndex index;
    EXPECT_FALSE(index.isBuilt());
    EXPECT_EQ(index.cellSize(), 1.0);
    const RoutingGraph graph = graphOf({ { 1, { 0, 0 } } });
    EXPECT_FALSE(index.nearestNode({ 0, 0 }, Inf).found());
    EXPECT_TRUE(index.nodesInRadius({ 0, 0 }, 10).isEmpty());
    index.build(graph, 2.0);
    EXPECT_TRUE(index.nearestNode({ 0, 0 }, Inf).found());
    index.clear();
    EXPECT_FALSE(index.isBuilt());
    EXPECT_EQ(index.nodeCount(), 0);
    EXPECT_EQ(index.cellSize(), 1.0);
    EXPECT_FALSE(index.nearestNode({ 0, 0 }, Inf).found());
    EXPECT_TRUE(index.nodesInRadius({ 0, 0 }, 10).isEmpty());

    const RoutingNearestNodeResult none;
    EXPECT_EQ(none.nodeId, -1);
    EXPECT_TRUE(none.position.isNull());
    EXPECT_EQ(none.distance, Inf);
}

TEST(RoutingNodeIndex, ChoosesCellSize)
{
    struct Case {
        RoutingGraph graph;
        double requested;
        double chosen;
    };
    const Case cases[] = {
        { graphOf({ { 0, { 0, 0 } }, { 1, { 100, 0 } }, { 2, { 0, 50 } }, { 3, { 100, 50 } } }), 0.0, 50.0 },
        { graphOf({ { 0, { 0, 0 } }, { 1, { 100, 0 } }, { 2, { 0, 50 } }, { 3, { 100, 50 } } }), -3.0, 50.0 },
        { graphOf({ { 0, { 0, 0 } }, { 1, { 100, 0 } }, { 2, { 0, 50 } }, { 3, { 100, 50 } } }), NaN, 50.0 },
        { graphOf({ { 0, { 0, 0 } }, { 1, { 100, 0 } } }), 7.5, 7.5 },
        { graphOf({ { 0, { 0, 0 } }, { 1, { 100, 0 } } }), Inf, 1.0 },
        { graphOf({ { 4, { 3, 3 } } }), 0.0, 1.0 }, // no extent
        { graphOf({ { 4, { 3, 3 } }, { 5, { 3, 3 } } }), 0.0, 1.0 },
        { graphOf({ { 0, { 0, 0 } }, { 1, { 1e-12, 0 } } }), 0.0, 1e-9 }, // at least 1e-9
    };
    for (const Case& c : cases) {
        const RoutingNodeIndex index = indexOf(c.graph, c.requested);
        EXPECT_DOUBLE_EQ(index.cellSize(), c.chosen) << c.requested;
        EXPECT_EQ(index.nodeCount(), c.graph.nodeCount());
    }
}

TEST(RoutingNodeIndex, CellsAndKeys)
{
    const RoutingNodeIndex index = indexOf(graphOf({ { 0, { 0, 0 } } }), 1.0);
    EXPECT_EQ(index.cellX(-0.5), -1);
    EXPECT_EQ(index.cellY(0.5), 0);
    EXPECT_EQ(RoutingNodeIndex::cellKey(index.cellX(-0.5), index.cellY(0.5)), QStringLiteral("-1:0"));
    EXPECT_EQ(RoutingNodeIndex::cellKey(3, -1), QStringLiteral("3:-1"));
    EXPECT_EQ(index.cellX(2.0), 2);
    // Beyond 2^61 cells a coordinate is held at the bound.
    EXPECT_EQ(index.cellX(1e300), qint64(1) << 61);
    EXPECT_EQ(index.cellY(-Inf), -(qint64(1) << 61));
    EXPECT_EQ(index.cellX(NaN), 0);
}

TEST(RoutingNodeIndex, NearestNodeExamples)
{
    const RoutingGraph twoNodes = graphOf({ { 5, { 0, 0 } }, { 2, { 100, 0 } } });
    const RoutingGraph tie = graphOf({ { 7, { 10, 0 } }, { 3, { -10, 0 } } });
    struct Case {
        const RoutingGraph* graph;
        double cellSize;
        RoutingPoint query;
        double maxDistance;
        int node;
        double distance;
    };
    const Case cases[] = {
        { &twoNodes, 10, { 60, 0 }, Inf, 2, 40 },
        { &twoNodes, 10, { 60, 0 }, NaN, 2, 40 },
        { &twoNodes, 10, { 60, 0 }, 30, -1, Inf },
        { &twoNodes, 10, { 60, 0 }, 40, 2, 40 }, // the limit is inclusive
        { &twoNodes, 10, { 60, 0 }, -1, -1, Inf },
        { &twoNodes, 10, { 0, 0 }, 0, 5, 0 },
        { &twoNodes, 10, { 40, 0 }, Inf, 5, 40 },
        { &tie, 1, { 0, 0 }, Inf, 3, 10 }, // equal distances: the smaller id
        { &tie, 100, { 0, 0 }, 10, 3, 10 },
        { &tie, 0, { 0, 0 }, Inf, 3, 10 },
        { &twoNodes, 10, { NaN, 0 }, Inf, -1, Inf },
        { &twoNodes, 10, { 0, Inf }, Inf, -1, Inf },
    };
    for (const Case& c : cases) {
        const RoutingNodeIndex index = indexOf(*c.graph, c.cellSize);
        const RoutingNearestNodeResult result = index.nearestNode(c.query, c.maxDistance);
        EXPECT_EQ(result.nodeId, c.node) << c.query.x << " within " << c.maxDistance;
        EXPECT_EQ(result.distance, c.distance) << c.query.x << " within " << c.maxDistance;
        EXPECT_EQ(result.found(), c.node >= 0);
        if (result.found()) {
            EXPECT_EQ(result.position, c.graph->findNode(c.node)->position);
        }
    }
}

TEST(RoutingNodeIndex, NodesInRadiusExamples)
{
    const RoutingNodeIndex index = indexOf(graphOf({ { 8, { 10, 0 } }, { 4, { 0, 9.9 } }, { 6, { 10, 1 } } }), 0.0);
    struct Case {
        RoutingPoint point;
        double radius;
        QList<int> ids;
    };
    const Case cases[] = {
        { { 0, 0 }, 10, { 4, 8 } },
        { { 0, 0 }, 9.9, { 4 } },
        { { 0, 0 }, 0, {} },
        { { 10, 1 }, 0, { 6 } },
        { { 0, 0 }, 100, { 4, 6, 8 } },
        { { 0, 0 }, -1, {} },
        { { 0, 0 }, NaN, {} },
        { { 0, 0 }, Inf, { 4, 6, 8 } },
        { { 1e150, 0 }, 1e151, { 4, 6, 8 } },
        { { NaN, 0 }, 10, {} },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.nodesInRadius(c.point, c.radius), c.ids) << c.point.x << " r " << c.radius;
    }
}

TEST(RoutingNodeIndex, LargeDistancesStayWithinTheOccupiedCells)
{
    // Nodes a few cells apart, searched with limits of up to far more than
    // 2^31 cells and from points far outside the grid: each call looks only
    // at occupied cells or scans the entries.
    const RoutingGraph graph = graphOf({ { 1, { 0, 0 } }, { 2, { 30, 40 } }, { 3, { 1000, 1000 } } });
    const RoutingNodeIndex index = indexOf(graph, 1.0);
    struct Case {
        RoutingPoint query;
        double maxDistance;
        int node;
    };
    const Case cases[] = {
        { { 29, 39 }, 1e7, 2 },
        { { 5000, 5000 }, 1e7, 3 },
        { { 5000, 5000 }, 1e12, 3 },
        { { -1e9, -1e9 }, 1e12, 1 },
        { { -1e15, 3 }, Inf, 1 },
        { { 1e12, 1e12 }, Inf, 3 },
        { { 1e12, 1e12 }, 1e10, -1 },
        { { 500, 500 }, 1e12, 2 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.nearestNode(c.query, c.maxDistance).nodeId, c.node) << c.query.x << " within " << c.maxDistance;
    }
    EXPECT_EQ(index.nodesInRadius({ 5000, 5000 }, 1e7), QList<int>({ 1, 2, 3 }));
    EXPECT_EQ(index.nodesInRadius({ 0, 0 }, 1e12), QList<int>({ 1, 2, 3 }));
    EXPECT_EQ(index.nodesInRadius({ 0, 0 }, 50), QList<int>({ 1, 2 }));

    // A tiny cell size makes the grid huge; the search falls back to a scan.
    const RoutingNodeIndex fine = indexOf(graph, 1e-6);
    EXPECT_EQ(fine.nearestNode({ 500, 500 }, Inf).nodeId, 2);
    EXPECT_EQ(fine.nearestNode({ 500, 500 }, 1e7).nodeId, 2);
    EXPECT_EQ(fine.nodesInRadius({ 500, 500 }, 700), QList<int>({ 2 }));
    EXPECT_EQ(fine.nodesInRadius({ 500, 500 }, 710), QList<int>({ 1, 2, 3 }));
}

TEST(RoutingNodeIndex, NodesWithoutFinitePositionAreNeverFound)
{
    const RoutingGraph graph = graphOf({ { 0, { NaN, 0 } }, { 1, { Inf, 5 } }, { 2, { 4, 4 } } });
    const RoutingNodeIndex index = indexOf(graph, 0.0);
    EXPECT_EQ(index.nodeCount(), 3);
    EXPECT_EQ(index.nearestNode({ 0, 0 }, Inf).nodeId, 2);
    EXPECT_EQ(index.nodesInRadius({ 0, 0 }, Inf), QList<int>({ 2 }));

    const RoutingNodeIndex none = indexOf(graphOf({ { 0, { NaN, NaN } } }), 0.0);
    EXPECT_FALSE(none.nearestNode({ 0, 0 }, Inf).found());
    EXPECT_TRUE(none.nodesInRadius({ 0, 0 }, Inf).isEmpty());
}

TEST(RoutingNodeIndex, IsASnapshot)
{
    RoutingGraph graph = graphOf({ { 1, { 0, 0 } } });
    const RoutingNodeIndex index = indexOf(graph, 1.0);
    graph.findNode(1)->position = RoutingPoint(50, 50);
    graph.addNode(RoutingNode());
    EXPECT_EQ(index.nodeCount(), 1);
    const RoutingNearestNodeResult result = index.nearestNode({ 49, 49 }, Inf);
    EXPECT_EQ(result.nodeId, 1);
    EXPECT_EQ(result.position, RoutingPoint(0, 0));
}

// Points in clusters and spread out, many sharing a position, with ids in
// shuffled order so that ties are decided by id rather than by build order.
RoutingGraph randomGraph(std::mt19937_64& random, int count)
{
    std::vector<int> ids(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ids[static_cast<size_t>(i)] = i * 2 + 1;
    }
    std::shuffle(ids.begin(), ids.end(), random);
    std::uniform_real_distribution<double> spread(0.0, 1000.0);
    std::normal_distribution<double> cluster(0.0, 8.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RoutingGraph graph;
    std::vector<RoutingPoint> placed;
    for (int i = 0; i < count; ++i) {
        RoutingPoint position;
        const double pick = unit(random);
        if (pick < 0.1 && !placed.empty()) {
            position = placed[static_cast<size_t>(random() % placed.size())];
        } else if (pick < 0.5) {
            position = RoutingPoint(300 + cluster(random), 700 + cluster(random));
        } else {
            position = RoutingPoint(std::round(spread(random)), spread(random));
        }
        placed.push_back(position);
        RoutingNode node;
        node.id = ids[static_cast<size_t>(i)];
        node.position = position;
        graph.addNode(node);
    }
    return graph;
}

RoutingNearestNodeResult bruteNearest(const std::vector<RoutingNode>& nodes, const RoutingPoint& point,
                                      double maxDistance)
{
    RoutingNearestNodeResult best;
    if (maxDistance < 0) {
        return best;
    }
    const double limit = std::isnan(maxDistance) ? Inf : maxDistance;
    for (const RoutingNode& node : nodes) {
        const double d = point.distanceTo(node.position);
        if (d > limit) {
            continue;
        }
        if (!best.found() || d < best.distance || (d == best.distance && node.id < best.nodeId)) {
            best.nodeId = node.id;
            best.position = node.position;
            best.distance = d;
        }
    }
    return best;
}

QList<int> bruteInRadius(const std::vector<RoutingNode>& nodes, const RoutingPoint& point, double radius)
{
    QList<int> ids;
    for (const RoutingNode& node : nodes) {
        if (point.distanceTo(node.position) <= radius) {
            ids.append(node.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(RoutingNodeIndex, NearestNodeEqualsBruteForce)
{
    std::mt19937_64 random(99);
    const RoutingGraph graph = randomGraph(random, 3000);
    std::uniform_real_distribution<double> coordinate(-200.0, 1200.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> radius(0.0, 60.0);
    std::vector<RoutingNode> nodes(graph.nodes().cbegin(), graph.nodes().cend());

    // Chosen cell size, coarse and fine cells, and cells so fine that wide searches scan.
    for (const double cellSize : { 0.0, 1.0, 75.0, 0.05 }) {
        const RoutingNodeIndex index = indexOf(graph, cellSize);
        int mismatches = 0;
        int found = 0;
        for (int q = 0; q < 10000; ++q) {
            RoutingPoint point(coordinate(random), coordinate(random));
            const double kind = unit(random);
            if (kind < 0.1) {
                point = nodes[static_cast<size_t>(random() % nodes.size())].position;
            } else if (kind < 0.15) {
                point = RoutingPoint(point.x * 1e4, point.y);
            }
            const double limits[] = { Inf, NaN, 0.0, 1e9, radius(random), radius(random) * 5 };
            const double limit = limits[q % 6];
            const RoutingNearestNodeResult got = index.nearestNode(point, limit);
            const RoutingNearestNodeResult want = bruteNearest(nodes, point, limit);
            found += want.found() ? 1 : 0;
            if (got.nodeId != want.nodeId || got.distance != want.distance || got.position != want.position) {
                ++mismatches;
                ADD_FAILURE() << "cell " << cellSize << " query " << point.x << "," << point.y << " limit " << limit
                              << ": got " << got.nodeId << " want " << want.nodeId;
                if (mismatches > 5) {
                    return;
                }
            }
            if (q % 5 == 0) {
                const double r = limit == limit ? std::min(limit, 400.0) : 30.0;
                EXPECT_EQ(index.nodesInRadius(point, r), bruteInRadius(nodes, point, r));
            }
        }
        EXPECT_GT(found, 5000);
    }
}

} // namespace
