#include "core/services/routing/RoutingGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Routing;

namespace {

using Attributes = QMap<QString, QVariant>;
using Polyline = QList<RoutingPoint>;

using Vantrel::Testing::Inf;
using Vantrel::Testing::NaN;

using EdgeList = std::vector<std::string>;

// "from>to" for every edge, in edge-list order.
EdgeList edgeList(const RoutingGraph& graph)
{
    EdgeList list;
    for (const RoutingEdge& edge : graph.edges()) {
        list.push_back(std::to_string(edge.from) + ">" + std::to_string(edge.to));
    }
    return list;
}

RoutingGraph buildAB(const Attributes& attributes, bool twoWayByDefault = true)
{
    RoutingGraph graph;
    graph.buildFromPolylines({ { { 0, 0 }, { 10, 0 } }, { { 10, 0 }, { 10, 10 } } }, { attributes, attributes }, 1.0,
                             twoWayByDefault, false, 1.0);
    return graph;
}

RoutingEdge edgeOf(int from, int to, double distance, int id = -1)
{
    RoutingEdge edge;
    edge.id = id;
    edge.from = from;
    edge.to = to;
    edge.distance = distance;
    return edge;
}

TEST(RoutingGraph, EmptyPolylineListGivesEmptyGraph)
{
    RoutingGraph graph;
    graph.addNode(RoutingNode());
    graph.buildFromPolylines({}, {}, 1.0, true, false, 1.0);
    EXPECT_EQ(graph.nodeCount(), 0);
    EXPECT_EQ(graph.edgeCount(), 0);
    EXPECT_EQ(graph.nextNodeId(), 0);
    EXPECT_EQ(graph.nextEdgeId(), 0);
}

TEST(RoutingGraph, TwoWayPolylinesGiveNodesAndEdgesInOrder)
{
    const RoutingGraph graph = buildAB({});
    ASSERT_EQ(graph.nodeCount(), 3);
    EXPECT_EQ(graph.findNode(0)->position, RoutingPoint(0, 0));
    EXPECT_EQ(graph.findNode(1)->position, RoutingPoint(10, 0));
    EXPECT_EQ(graph.findNode(2)->position, RoutingPoint(10, 10));
    EXPECT_TRUE(graph.findNode(0)->name.isEmpty());
    EXPECT_EQ(edgeList(graph), EdgeList({ "0>1", "1>0", "1>2", "2>1" }));
    for (int i = 0; i < graph.edgeCount(); ++i) {
        const RoutingEdge& edge = graph.edges().at(i);
        EXPECT_EQ(edge.id, i);
        EXPECT_EQ(edge.speedKmh, 50.0);
        EXPECT_FALSE(edge.oneWay);
        EXPECT_DOUBLE_EQ(edge.distance, 10.0);
    }
    EXPECT_EQ(graph.edges().at(1).geometry, Polyline({ { 10, 0 }, { 0, 0 } }));
    EXPECT_EQ(graph.nextNodeId(), 3);
    EXPECT_EQ(graph.nextEdgeId(), 4);
}

TEST(RoutingGraph, OneWayValuesChooseDirections)
{
    struct Case {
        QVariant oneWay; // invalid: no "ONEWAY" key
        bool twoWayByDefault;
        EdgeList edges;
        bool oneWayFlag;
    };
    const EdgeList forward { "0>1", "1>2" };
    const EdgeList reverse { "1>0", "2>1" };
    const EdgeList both { "0>1", "1>0", "1>2", "2>1" };
    const Case cases[] = {
        { QStringLiteral(" yes "), true, forward, true },
        { QStringLiteral("F"), true, forward, true },
        { QStringLiteral("y"), true, forward, true },
        { QStringLiteral("True"), true, forward, true },
        { 1, true, forward, true },
        { QStringLiteral("T"), true, reverse, true },
        { QStringLiteral("reverse"), false, reverse, true },
        { -1, true, reverse, true },
        { QStringLiteral("B"), false, both, false },
        { QStringLiteral("both"), false, both, false },
        { QStringLiteral("no"), false, both, false },
        { QStringLiteral("N"), false, both, false },
        { false, false, both, false },
        { 0, false, both, false },
        { QStringLiteral("MAYBE"), false, forward, true },
        { QStringLiteral("MAYBE"), true, both, false },
        { QVariant(), false, forward, true },
        { QVariant(), true, both, false },
    };
    for (const Case& c : cases) {
        Attributes attributes;
        if (c.oneWay.isValid()) {
            attributes.insert(QStringLiteral("ONEWAY"), c.oneWay);
        }
        const RoutingGraph graph = buildAB(attributes, c.twoWayByDefault);
        const QString label = c.oneWay.toString() + (c.twoWayByDefault ? QStringLiteral("/2way") : QString());
        EXPECT_EQ(edgeList(graph), c.edges) << label.toStdString();
        for (const RoutingEdge& edge : graph.edges()) {
            EXPECT_EQ(edge.oneWay, c.oneWayFlag) << label.toStdString();
        }
    }
}

TEST(RoutingGraph, ReverseEdgesRunFromLastPointToFirst)
{
    RoutingGraph graph;
    graph.buildFromPolylines({ { { 0, 0 }, { 5, 5 }, { 10, 0 } } }, { { { QStringLiteral("ONEWAY"), QStringLiteral("T") } } }, 1.0,
                             true, false, 1.0);
    ASSERT_EQ(graph.edgeCount(), 1);
    const RoutingEdge& edge = graph.edges().first();
    EXPECT_EQ(edge.from, 1);
    EXPECT_EQ(edge.to, 0);
    EXPECT_EQ(edge.geometry, Polyline({ { 10, 0 }, { 5, 5 }, { 0, 0 } }));
    EXPECT_DOUBLE_EQ(edge.distance, 2 * std::sqrt(50.0));
    // Interior points never become nodes.
    EXPECT_EQ(graph.nodeCount(), 2);
}

TEST(RoutingGraph, SpeedFallsBackTo50)
{
    struct Case {
        QVariant speed;
        double expected;
    };
    const Case cases[] = {
        { QStringLiteral("fast"), 50.0 }, { 0, 50.0 }, { -30, 50.0 }, { QStringLiteral("-30"), 50.0 },
        { NaN, 50.0 }, { Inf, 50.0 }, { 80, 80.0 }, { QStringLiteral("80"), 80.0 }, { 12.5, 12.5 },
    };
    for (const Case& c : cases) {
        const RoutingGraph graph = buildAB({ { QStringLiteral("SPEED"), c.speed } });
        for (const RoutingEdge& edge : graph.edges()) {
            EXPECT_EQ(edge.speedKmh, c.expected) << c.speed.toString().toStdString();
        }
    }
}

TEST(RoutingGraph, RoadNameIsCopiedToName)
{
    const RoutingGraph graph = buildAB({ { QStringLiteral("AD"), QStringLiteral("Main Street") },
                                         { QStringLiteral("name"), QStringLiteral("old") },
                                         { QStringLiteral("LANES"), 2 } });
    for (const RoutingEdge& edge : graph.edges()) {
        EXPECT_EQ(edge.attributes.value(QStringLiteral("AD")).toString(), QStringLiteral("Main Street"));
        EXPECT_EQ(edge.attributes.value(QStringLiteral("name")).toString(), QStringLiteral("Main Street"));
        EXPECT_EQ(edge.attributes.value(QStringLiteral("LANES")).toInt(), 2);
    }
    const RoutingGraph unnamed = buildAB({});
    EXPECT_FALSE(unnamed.edges().first().attributes.contains(QStringLiteral("name")));
}

TEST(RoutingGraph, SnapsByCell)
{
    struct Case {
        double tolerance;
        RoutingPoint firstEnd;
        RoutingPoint secondStart;
        int nodes;
    };
    const Case cases[] = {
        { 0.5, { 1.1, 0 }, { 1.2, 0 }, 3 }, // key 2_0 for both
        { 0.5, { 1.24, 0 }, { 1.26, 0 }, 4 }, // keys 2_0 and 3_0
        { 1.0, { 10.0, -3.5 }, { 10.4, -3.6 }, 3 }, // 10_-4, halves away from zero
        { 1.0, { 0.5, 0 }, { -0.5, 0 }, 4 }, // 1_0 and -1_0
        { 0.0, { 1.0, 0 }, { 1.0 + 1e-10, 0 }, 3 }, // tolerance 1e-9
        { NaN, { 1.0, 0 }, { 1.0 + 2e-9, 0 }, 4 },
    };
    for (const Case& c : cases) {
        RoutingGraph graph;
        graph.buildFromPolylines({ { { -20, -20 }, c.firstEnd }, { c.secondStart, { 20, 20 } } }, {}, c.tolerance,
                                 true, false, 1.0);
        EXPECT_EQ(graph.nodeCount(), c.nodes) << c.firstEnd.x << " / " << c.secondStart.x;
        // The first point seen in a cell places the node.
        EXPECT_EQ(graph.findNode(1)->position, c.firstEnd);
    }
}

TEST(RoutingGraph, SkipsShortPolylinesAndPairsAttributesByPosition)
{
    RoutingGraph graph;
    graph.buildFromPolylines({ {}, { { 5, 5 } }, { { 0, 0 }, { 1, 0 } }, { { 1, 0 }, { 2, 0 } } },
                             { {}, {}, { { QStringLiteral("SPEED"), 30 } } }, 1.0, true, false, 1.0);
    EXPECT_EQ(graph.nodeCount(), 3);
    EXPECT_EQ(graph.findNode(0)->position, RoutingPoint(0, 0));
    EXPECT_EQ(graph.edgeCount(), 4);
    EXPECT_EQ(graph.edges().at(0).speedKmh, 30.0);
    // The attribute list is shorter than the polyline list: an empty map.
    EXPECT_EQ(graph.edges().at(2).speedKmh, 50.0);
    EXPECT_TRUE(graph.edges().at(2).attributes.isEmpty());
}

TEST(RoutingGraph, ClosedPolylines)
{
    struct Case {
        const char* oneWay;
        int edges;
    };
    const Case cases[] = { { "B", 1 }, { "F", 1 }, { "T", 0 } };
    for (const Case& c : cases) {
        RoutingGraph graph;
        graph.buildFromPolylines({ { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 0 } } },
                                 { { { QStringLiteral("ONEWAY"), QString::fromLatin1(c.oneWay) } } }, 1.0, true, false,
                                 1.0);
        EXPECT_EQ(graph.nodeCount(), 1) << c.oneWay;
        ASSERT_EQ(graph.edgeCount(), c.edges) << c.oneWay;
        if (c.edges == 1) {
            EXPECT_EQ(graph.edges().first().from, 0);
            EXPECT_EQ(graph.edges().first().to, 0);
        }
    }
}

TEST(RoutingGraph, Distances)
{
    struct Case {
        bool geographic;
        double scale;
        RoutingPoint a;
        RoutingPoint b;
        double metres;
        double tolerance;
    };
    const Case cases[] = {
        { true, 1.0, { 0, 0 }, { 1, 0 }, 111195.0, 1.0 },
        { true, 1000.0, { 0, 0 }, { 1, 0 }, 111195.0, 1.0 }, // scale ignored
        { true, 1.0, { 179.5, 0 }, { -179.5, 0 }, 111195.0, 1.0 }, // across the antimeridian
        { true, 1.0, { 0.5, 0 }, { 720.5, 0 }, 0.0, 1e-6 },
        { true, 1.0, { 0, 0 }, { 180, 0 }, 20015114.44, 0.01 }, // half of 12742017.6 * pi
        { true, 1.0, { 0, 90 }, { 0, -90 }, 20015114.44, 0.01 },
        { false, 1000.0, { 0, 0 }, { 1, 0 }, 1000.0, 1e-9 },
        { false, -5.0, { 0, 0 }, { 3, 4 }, 5.0, 1e-9 }, // bad scale becomes 1
        { false, NaN, { 0, 0 }, { 3, 4 }, 5.0, 1e-9 },
    };
    for (const Case& c : cases) {
        RoutingGraph graph;
        graph.buildFromPolylines({ { c.a, c.b } }, {}, 1e-12, true, c.geographic, c.scale);
        EXPECT_NEAR(graph.distance(c.a, c.b), c.metres, c.tolerance) << c.a.x << " -> " << c.b.x;
        if (graph.edgeCount() > 0) {
            EXPECT_NEAR(graph.edges().first().distance, c.metres, c.tolerance);
        }
    }
}

TEST(RoutingGraph, GeographicDistanceOfNonFiniteLongitudesEnds)
{
    RoutingGraph graph;
    graph.geographic = true;
    EXPECT_TRUE(std::isnan(graph.distance({ 0, 0 }, { Inf, 0 })));
    EXPECT_NEAR(graph.distance({ 0, 0 }, { 1e300, 0 }), graph.distance({ 0, 0 }, { std::fmod(1e300, 360.0), 0 }),
                1e-6);
}

TEST(RoutingGraph, PolylineDistance)
{
    RoutingGraph graph;
    graph.distanceScale = 2.0;
    EXPECT_EQ(graph.polylineDistance({}), 0.0);
    EXPECT_EQ(graph.polylineDistance({ { 1, 1 } }), 0.0);
    EXPECT_DOUBLE_EQ(graph.polylineDistance({ { 0, 0 }, { 3, 4 }, { 3, 0 } }), 18.0);
}

TEST(RoutingGraph, AddNodeNumbersIds)
{
    RoutingGraph graph;
    RoutingNode node;
    node.id = 10;
    EXPECT_EQ(graph.addNode(node), 10);
    EXPECT_EQ(graph.nextNodeId(), 11);
    EXPECT_EQ(graph.addNode(RoutingNode()), 11);
    node.id = 4;
    EXPECT_EQ(graph.addNode(node), 4);
    EXPECT_EQ(graph.nextNodeId(), 12);

    // Same id replaces the node.
    node.name = QStringLiteral("again");
    graph.addNode(node);
    EXPECT_EQ(graph.nodeCount(), 3);
    EXPECT_EQ(graph.findNode(4)->name, QStringLiteral("again"));
    EXPECT_TRUE(graph.adjacency().isEmpty());
}

TEST(RoutingGraph, AutomaticIdsStopAtTheLargestInt)
{
    const int largest = std::numeric_limits<int>::max();
    RoutingGraph graph;
    RoutingNode node;
    node.id = largest;
    node.name = QStringLiteral("last");
    EXPECT_EQ(graph.addNode(node), largest);
    EXPECT_EQ(graph.addNode(RoutingNode()), -1);
    EXPECT_EQ(graph.nodeCount(), 1);
    EXPECT_EQ(graph.findNode(largest)->name, QStringLiteral("last"));

    EXPECT_EQ(graph.addEdge(edgeOf(largest, largest, 1.0, largest - 1)), largest - 1);
    EXPECT_EQ(graph.addEdge(edgeOf(largest, largest, 1.0)), largest);
    EXPECT_EQ(graph.addEdge(edgeOf(largest, largest, 1.0)), -1);
    EXPECT_EQ(graph.edgeCount(), 2);
    EXPECT_EQ(graph.nextEdgeId(), largest);
}

TEST(RoutingGraph, AddEdgeKeepsAdjacency)
{
    RoutingGraph graph;
    EXPECT_EQ(graph.addEdge(edgeOf(1, 2, 10, 7)), 7);
    EXPECT_EQ(graph.addEdge(edgeOf(1, 3, 20)), 8);
    EXPECT_EQ(graph.addEdge(edgeOf(2, 1, 10)), 9);
    EXPECT_EQ(graph.addEdge(edgeOf(1, 2, 30)), 10);
    // Neither end has to exist.
    EXPECT_EQ(graph.nodeCount(), 0);
    EXPECT_EQ(graph.adjacency().value(1), QList<int>({ 0, 1, 3 }));
    EXPECT_EQ(graph.neighbors(1), QList<int>({ 2, 3, 2 }));
    EXPECT_EQ(graph.outEdgeIds(1), QList<int>({ 7, 8, 10 }));
    EXPECT_EQ(graph.outEdges(1).size(), 3);
    EXPECT_EQ(graph.outEdges(1).at(1)->to, 3);
    EXPECT_TRUE(graph.neighbors(5).isEmpty());
    // With parallel edges the earliest added one is found.
    EXPECT_EQ(graph.findEdge(1, 2)->id, 7);
    EXPECT_EQ(graph.findEdge(9)->from, 2);
    EXPECT_EQ(graph.findEdge(99), nullptr);
    EXPECT_EQ(graph.findEdge(3, 1), nullptr);
}

TEST(RoutingGraph, RemoveNodeRemovesIncidentEdges)
{
    RoutingGraph graph = buildAB({});
    RoutingGraph copy = graph;
    EXPECT_FALSE(graph.removeNode(42));
    EXPECT_TRUE(graph.removeNode(1));
    EXPECT_EQ(graph.nodeCount(), 2);
    EXPECT_EQ(graph.edgeCount(), 0);

    // A node with edges on either side: the other edges keep their order.
    copy.addEdge(edgeOf(0, 2, 5));
    copy.addEdge(edgeOf(2, 0, 5));
    EXPECT_TRUE(copy.removeNode(1));
    EXPECT_EQ(edgeList(copy), EdgeList({ "0>2", "2>0" }));
    EXPECT_EQ(copy.findEdge(2, 0)->id, 5);
    EXPECT_EQ(copy.adjacency().value(2), QList<int>({ 1 }));
    EXPECT_FALSE(copy.adjacency().contains(1));
}

TEST(RoutingGraph, RemoveEdgeRebuildsAdjacency)
{
    RoutingGraph graph = buildAB({});
    EXPECT_FALSE(graph.removeEdge(17));
    EXPECT_TRUE(graph.removeEdge(1));
    EXPECT_EQ(edgeList(graph), EdgeList({ "0>1", "1>2", "2>1" }));
    EXPECT_EQ(graph.findEdge(1, 0), nullptr);
    EXPECT_EQ(graph.findEdge(2, 1)->id, 3);
    EXPECT_EQ(graph.adjacency().value(2), QList<int>({ 2 }));
    EXPECT_EQ(graph.nextEdgeId(), 4);
}

TEST(RoutingGraph, ClearKeepsDistanceSettings)
{
    RoutingGraph graph;
    graph.buildFromPolylines({ { { 0, 0 }, { 1, 1 } } }, {}, 1.0, true, true, 3.0);
    graph.clear();
    EXPECT_EQ(graph.nodeCount(), 0);
    EXPECT_EQ(graph.edgeCount(), 0);
    EXPECT_TRUE(graph.adjacency().isEmpty());
    EXPECT_EQ(graph.nextNodeId(), 0);
    EXPECT_EQ(graph.nextEdgeId(), 0);
    EXPECT_TRUE(graph.geographic);
    EXPECT_EQ(graph.distanceScale, 3.0);
}

TEST(RoutingGraph, BoundingBox)
{
    RoutingGraph graph;
    RoutingPoint min(7, 7);
    RoutingPoint max(7, 7);
    EXPECT_FALSE(graph.boundingBox(min, max));
    EXPECT_TRUE(min.isNull());
    EXPECT_TRUE(max.isNull());
    graph.buildFromPolylines({ { { -3, 2 }, { 5, -1 } }, { { 5, -1 }, { 4, 9 } } }, {}, 1e-6, true, false, 1.0);
    EXPECT_TRUE(graph.boundingBox(min, max));
    EXPECT_EQ(min, RoutingPoint(-3, -1));
    EXPECT_EQ(max, RoutingPoint(5, 9));
}

TEST(RoutingGraph, EdgeAndStraightDistances)
{
    RoutingGraph graph = buildAB({});
    graph.distanceScale = 2.0;
    EXPECT_DOUBLE_EQ(graph.edgeDistance(0, 1), 10.0); // stored at build time
    EXPECT_EQ(graph.edgeDistance(0, 2), -1.0);
    EXPECT_EQ(graph.edgeDistance(9, 1), -1.0);
    EXPECT_DOUBLE_EQ(graph.straightDistance(0, 2), 2.0 * std::sqrt(200.0));
    EXPECT_EQ(graph.straightDistance(0, 9), -1.0);
    EXPECT_EQ(graph.straightDistance(9, 0), -1.0);
}

TEST(RoutingGraph, CopiesAreIndependent)
{
    RoutingGraph graph = buildAB({});
    const RoutingGraph copy = graph;
    graph.findNode(0)->name = QStringLiteral("changed");
    graph.removeEdge(0);
    EXPECT_TRUE(copy.findNode(0)->name.isEmpty());
    EXPECT_EQ(copy.edgeCount(), 4);
    EXPECT_EQ(copy.findEdge(0, 1)->id, 0);
}

} // namespace

TEST(RoutingGraph, SnappingJoinsOnlyEndsWithinTheTolerance)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        QList<QList<RoutingPoint>> lines;
        double tolerance;
        int nodes;
        int edges; // both directions of each line
    };
    const Case cases[] = {
        // Grid keys of both ends overflow to the same value.
        { "far coordinates", { { { 1e10, 0 }, { 1e10, 5 } }, { { 2e10, 0 }, { 2e10, 5 } } }, 1e-9, 4, 4 },
        // 100 km apart at a tolerance whose keys overflow.
        { "tiny tolerance", { { { 9.5e6, 0 }, { 9.5e6, 10 } }, { { 9.6e6, 0 }, { 9.6e6, 10 } } }, 1e-12, 4, 4 },
        // Lines with non-finite ends are left out.
        { "non-finite ends",
          { { { nan, 0 }, { 1, 1 } }, { { inf, 0 }, { 2, 2 } }, { { -inf, 0 }, { 3, 3 } }, { { 0, 0 }, { 1, 0 } } },
          1.0, 2, 2 },
        // Finite ends whose length overflows are left out, and leave no node.
        { "overflowing length", { { { -1.7e308, 0 }, { 1.7e308, 0 } }, { { 0, 0 }, { 1, 0 } } }, 1.0, 2, 2 },
        // Ends within the tolerance still share their node.
        { "near ends", { { { 0, 0 }, { 10, 0 } }, { { 10.4, 0.3 }, { 20, 0 } } }, 1.0, 3, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoutingGraph graph;
        graph.buildFromPolylines(c.lines, {}, c.tolerance, true, false, 1.0);
        EXPECT_EQ(graph.nodeCount(), c.nodes);
        EXPECT_EQ(graph.edgeCount(), c.edges);
        for (const RoutingEdge& edge : graph.edges())
            EXPECT_TRUE(std::isfinite(edge.distance));
    }
}
