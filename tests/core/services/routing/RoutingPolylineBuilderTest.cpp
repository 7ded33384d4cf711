#include "core/services/routing/RoutingPolylineBuilder.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Routing;

namespace {

using Attributes = QMap<QString, QVariant>;

TEST(RoutingPolylineBuilder, ClearsTheGraphAndSetsItsDistanceModel)
{
    RoutingGraph graph;
    graph.addNode(RoutingNode());
    const RoutingPolylineBuilder builder(graph, 0.5, true, false, -3.0);
    EXPECT_EQ(graph.nodeCount(), 0);
    EXPECT_EQ(graph.nextNodeId(), 0);
    EXPECT_FALSE(graph.geographic);
    EXPECT_DOUBLE_EQ(graph.distanceScale, 1.0);
}

// Edges of polylines handed over with one shared map share its derived map;
// a different map, even right after, gets its own speed, direction and name.
TEST(RoutingPolylineBuilder, EachAttributeMapGivesItsOwnEdges)
{
    const Attributes slow { { QStringLiteral("SPEED"), 30 }, { QStringLiteral("AD"), QStringLiteral("Lane") } };
    const Attributes reverse { { QStringLiteral("ONEWAY"), QStringLiteral("T") } };
    Attributes slowCopy; // equal to slow, but not shared with it
    slowCopy.insert(QStringLiteral("SPEED"), 30);
    slowCopy.insert(QStringLiteral("AD"), QStringLiteral("Lane"));

    struct Step {
        Attributes attributes;
        int edges;
        double speed;
        bool oneWay;
        QString name;
    };
    const QList<Step> steps {
        { slow, 2, 30.0, false, QStringLiteral("Lane") },
        { slow, 2, 30.0, false, QStringLiteral("Lane") },
        { reverse, 1, 50.0, true, QString() },
        { Attributes(), 2, 50.0, false, QString() },
        { Attributes(), 2, 50.0, false, QString() },
        { slowCopy, 2, 30.0, false, QStringLiteral("Lane") },
        { slow, 2, 30.0, false, QStringLiteral("Lane") },
    };

    RoutingGraph graph;
    RoutingPolylineBuilder builder(graph, 1.0, true, false, 1.0);
    int expectedEdges = 0;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const double x = static_cast<double>(i) * 10.0;
        builder.add({ { x, 0 }, { x + 10.0, 0 } }, steps[i].attributes);
        ASSERT_EQ(graph.edgeCount(), expectedEdges + steps[i].edges);
        for (int e = expectedEdges; e < graph.edgeCount(); ++e) {
            const RoutingEdge& edge = graph.edges().at(e);
            EXPECT_DOUBLE_EQ(edge.speedKmh, steps[i].speed);
            EXPECT_EQ(edge.oneWay, steps[i].oneWay);
            EXPECT_EQ(edge.attributes.value(QStringLiteral("name")).toString(), steps[i].name);
            Attributes expected = steps[i].attributes;
            if (!steps[i].name.isEmpty())
                expected.insert(QStringLiteral("name"), steps[i].name);
            EXPECT_EQ(edge.attributes, expected);
        }
        expectedEdges = graph.edgeCount();
    }
    // The first two polylines' four edges hold one map between them.
    EXPECT_TRUE(graph.edges().at(0).attributes.isSharedWith(graph.edges().at(3).attributes));
    // Reverse only: from the end node back to the start.
    EXPECT_EQ(graph.edges().at(4).from, 3);
    EXPECT_EQ(graph.edges().at(4).to, 2);
}

TEST(RoutingPolylineBuilder, GivesWhatBuildingFromTheListGives)
{
    const QList<QList<RoutingPoint>> polylines {
        { { 0, 0 }, { 5, 0 }, { 5, 5 } }, { { 5, 5 }, { 0, 0 } }, { { 1, 1 } }, { { 9, 9 }, { 9, 9 } },
        { { 5, 0.2 }, { 8, 0 } },
    };
    const QList<Attributes> attributes {
        { { QStringLiteral("ONEWAY"), QStringLiteral("yes") } }, { { QStringLiteral("ONEWAY"), QStringLiteral("-1") } },
    };
    RoutingGraph whole;
    whole.buildFromPolylines(polylines, attributes, 0.5, true, false, 2.0);

    RoutingGraph stepwise;
    RoutingPolylineBuilder builder(stepwise, 0.5, true, false, 2.0);
    for (qsizetype i = 0; i < polylines.size(); ++i)
        builder.add(polylines[i], i < attributes.size() ? attributes[i] : Attributes());

    ASSERT_EQ(stepwise.nodeCount(), whole.nodeCount());
    for (const RoutingNode& node : whole.nodes()) {
        ASSERT_NE(stepwise.findNode(node.id), nullptr);
        EXPECT_EQ(stepwise.findNode(node.id)->position, node.position);
    }
    ASSERT_EQ(stepwise.edgeCount(), whole.edgeCount());
    for (int i = 0; i < whole.edgeCount(); ++i) {
        const RoutingEdge& a = whole.edges().at(i);
        const RoutingEdge& b = stepwise.edges().at(i);
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.from, a.from);
        EXPECT_EQ(b.to, a.to);
        EXPECT_DOUBLE_EQ(b.distance, a.distance);
        EXPECT_EQ(b.oneWay, a.oneWay);
        EXPECT_EQ(b.geometry, a.geometry);
        EXPECT_EQ(b.attributes, a.attributes);
    }
    // Interior points make no node: ends (0,0), (5,5), (9,9), (5,0.2), (8,0).
    // One edge each for the one-way, the reverse and the closed line, two for the last.
    EXPECT_EQ(whole.nodeCount(), 5);
    EXPECT_EQ(whole.edgeCount(), 5);
}

} // namespace
