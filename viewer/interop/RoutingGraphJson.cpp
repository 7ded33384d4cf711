#include "viewer/interop/RoutingGraphJson.h"

#include "viewer/interop/ViewerJsonConversions.h"

#include "core/services/routing/RoutingGraph.h"

#include <QJsonArray>
#include <QJsonValue>

namespace Vantrel::Viewer::Interop {

using Core::Routing::RoutingEdge;
using Core::Routing::RoutingGraph;
using Core::Routing::RoutingNode;
using Core::Routing::RoutingPoint;

namespace {

QJsonObject edgeToJson(const RoutingEdge& edge)
{
    QJsonArray geometry;
    for (const RoutingPoint& point : edge.geometry)
        geometry.append(QJsonArray{numberValue(point.x), numberValue(point.y)});
    QJsonObject attributes;
    for (auto it = edge.attributes.cbegin(); it != edge.attributes.cend(); ++it)
        attributes.insert(it.key(), variantToJson(it.value()));
    QJsonObject object;
    object.insert(QStringLiteral("id"), edge.id);
    object.insert(QStringLiteral("from"), edge.from);
    object.insert(QStringLiteral("to"), edge.to);
    object.insert(QStringLiteral("distance"), numberValue(edge.distance));
    object.insert(QStringLiteral("speedKmh"), numberValue(edge.speedKmh));
    object.insert(QStringLiteral("oneWay"), edge.oneWay);
    object.insert(QStringLiteral("geometry"), geometry);
    object.insert(QStringLiteral("attributes"), attributes);
    return object;
}

} // namespace

QJsonObject routingGraphToJson(const RoutingGraph& graph)
{
    QJsonArray nodes;
    for (auto it = graph.nodes().cbegin(); it != graph.nodes().cend(); ++it) {
        const RoutingNode& node = it.value();
        QJsonObject object;
        object.insert(QStringLiteral("id"), node.id);
        object.insert(QStringLiteral("x"), numberValue(node.position.x));
        object.insert(QStringLiteral("y"), numberValue(node.position.y));
        nodes.append(object);
    }
    QJsonArray edges;
    for (const RoutingEdge& edge : graph.edges())
        edges.append(edgeToJson(edge));
    QJsonObject object;
    object.insert(QStringLiteral("nodes"), nodes);
    object.insert(QStringLiteral("edges"), edges);
    return object;
}

} // namespace Vantrel::Viewer::Interop
