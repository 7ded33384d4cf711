// Routing on a GDAL line layer: graph build, snapped point-to-point routes
// and the route layer, each reported on the "viewer.routing" channel.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "core/services/routing/RoutingDijkstra.h"
#include "formats/gdal/routing/GdalRoutingGraphBuilder.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/widget/RouteResultVectorLayer.h"
#include "viewer/widget/RoutingEdgeSnapping.h"

#include <QElapsedTimer>

#include <cmath>
#include <exception>
#include <limits>

namespace Vantrel::Viewer {

using Core::Common::LogField;
using Core::Common::Logger;
using Core::Common::LogLevel;
using Core::Routing::RoutingCostMetric;
using Core::Routing::RoutingNearestNodeResult;
using Core::Routing::RoutingPoint;
using Core::Routing::RoutingRoute;
using Formats::Common::Gdal::GisLayerGdalVector;

namespace {

QString number(double value)
{
    return QString::number(value, 'g', 17);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void writeRoutingEvent(const QString& event, LogLevel level, qint64 elapsedMs, const QList<LogField>& fields)
{
    Logger::writeEvent(QStringLiteral("viewer.routing"), event, level, elapsedMs, fields);
}

RoutingRoute routeWithMessage(const QString& message)
{
    RoutingRoute route;
    route.found = false;
    route.message = message;
    return route;
}

} // namespace

bool GisViewer::buildRoutingGraphForLayer(int layerIndex, const GisViewerRoutingBuildOptions& options)
{
    QElapsedTimer timer;
    timer.start();
    const QString event = QStringLiteral("routing.graph.build");
    if (layerIndex < 0 || layerIndex >= m_layers.size()) {
        writeRoutingEvent(event, LogLevel::Warning, -1,
                          {{QStringLiteral("status"), QStringLiteral("failed")},
                           {QStringLiteral("reason"), QStringLiteral("invalid_layer_index")},
                           {QStringLiteral("layerIndex"), QString::number(layerIndex)}});
        return false;
    }
    GisLayer* mapLayer = m_layers.at(layerIndex).layer;
    const auto* layer = dynamic_cast<const GisLayerGdalVector*>(mapLayer);
    const QString layerName = mapLayer ? layerDisplayName(*mapLayer) : QString();
    if (!layer) {
        writeRoutingEvent(event, LogLevel::Warning, timer.elapsed(),
                          {{QStringLiteral("status"), QStringLiteral("failed")},
                           {QStringLiteral("reason"), QStringLiteral("layer_is_not_gdal_vector")},
                           {QStringLiteral("layerIndex"), QString::number(layerIndex)},
                           {QStringLiteral("layer"), layerName}});
        return false;
    }

    double tolerance = options.snapTolerance;
    if (!(tolerance > 0.0) || !std::isfinite(tolerance)) {
        const CoordinateSystem* system = layer->coordinateSystem();
        tolerance = system && system->isGeographic() ? 1e-6 : 0.01;
    }
    Formats::Common::Gdal::GdalRoutingGraphBuildOptions buildOptions;
    buildOptions.snapTolerance = tolerance;
    buildOptions.twoWayByDefault = options.bidirectionalByDefault;
    buildOptions.speedField = options.speedField;
    buildOptions.nameField = options.nameField;
    buildOptions.oneWayField = options.oneWayField;
    buildOptions.defaultSpeedKmh = options.defaultSpeedKmh;
    buildOptions.progress = options.progress;

    Formats::Common::Gdal::GdalRoutingGraphBuildResult result;
    try {
        result = Formats::Common::Gdal::GdalRoutingGraphBuilder::buildFromLayer(*layer, buildOptions);
    } catch (const std::exception&) {
        // A file that is gone or unreadable gives no graph, as an empty one does.
        result = Formats::Common::Gdal::GdalRoutingGraphBuildResult();
    }
    const QList<LogField> counters = {
        {QStringLiteral("featuresRead"), QString::number(result.featuresRead)},
        {QStringLiteral("polylinesAccepted"), QString::number(result.polylinesAccepted)},
        {QStringLiteral("skippedNonPolyline"), QString::number(result.skippedNonPolyline)},
        {QStringLiteral("skippedInvalidPolyline"), QString::number(result.skippedInvalidPolyline)},
    };
    if (result.isEmpty()) {
        clearRoutingGraph();
        writeRoutingEvent(event, LogLevel::Warning, timer.elapsed(),
                          QList<LogField>{{QStringLiteral("status"), QStringLiteral("failed")},
                                          {QStringLiteral("reason"), QStringLiteral("empty_graph")},
                                          {QStringLiteral("layerIndex"), QString::number(layerIndex)},
                                          {QStringLiteral("layer"), layerName},
                                          {QStringLiteral("snapTolerance"), number(tolerance)}}
                              + counters);
        return false;
    }

    m_routingGraph = std::move(result.graph);
    m_routingNodeIndex.build(m_routingGraph, 0.0);
    m_routingLayerIndex = layerIndex;
    m_routingDefaultSpeed = options.defaultSpeedKmh > 0.0 ? options.defaultSpeedKmh : 50.0;
    writeRoutingEvent(event, LogLevel::Info, timer.elapsed(),
                      QList<LogField>{{QStringLiteral("status"), QStringLiteral("ok")},
                                      {QStringLiteral("layerIndex"), QString::number(layerIndex)},
                                      {QStringLiteral("layer"), layerName},
                                      {QStringLiteral("snapTolerance"), number(tolerance)},
                                      {QStringLiteral("oneWayField"), options.oneWayField},
                                      {QStringLiteral("nodes"), QString::number(m_routingGraph.nodeCount())},
                                      {QStringLiteral("edges"), QString::number(m_routingGraph.edgeCount())}}
                          + counters
                          + QList<LogField>{
                              {QStringLiteral("nodeIndexBuilt"), flag(m_routingNodeIndex.isBuilt())},
                              {QStringLiteral("nodeIndexCellSize"), number(m_routingNodeIndex.cellSize())}});
    return true;
}

bool GisViewer::hasRoutingGraph() const
{
    return m_routingLayerIndex >= 0 && m_routingLayerIndex < m_layers.size() && m_routingGraph.nodeCount() > 0
        && m_routingGraph.edgeCount() > 0 && m_routingNodeIndex.isBuilt();
}

const Core::Routing::RoutingGraph* GisViewer::routingGraph() const
{
    return hasRoutingGraph() ? &m_routingGraph : nullptr;
}

RoutingNearestNodeResult GisViewer::nearestRoutingNode(const GisShapePoint& point, double maximumDistance) const
{
    if (!hasRoutingGraph())
        return RoutingNearestNodeResult();
    const GisLayer* layer = m_layers.at(m_routingLayerIndex).layer;
    const GisShapePoint layerPoint = mapPointToLayerCrs(point, layer);
    if (layerPoint.isEmpty())
        return RoutingNearestNodeResult();
    const double distance =
        std::isfinite(maximumDistance) ? mapToleranceToLayerCrs(point, maximumDistance, layer) : maximumDistance;
    return m_routingNodeIndex.nearestNode(RoutingPoint(layerPoint.x(), layerPoint.y()), distance);
}

RoutingRoute GisViewer::shortestRouteBetweenNodes(int fromNode, int toNode, RoutingCostMetric metric,
                                                  double defaultSpeedKmh) const
{
    if (!hasRoutingGraph())
        return routeWithMessage(QStringLiteral("Routing graph is not built."));
    const double speed = defaultSpeedKmh > 0.0 ? defaultSpeedKmh : m_routingDefaultSpeed;
    return Core::Routing::RoutingDijkstra::shortestRoute(m_routingGraph, fromNode, toNode, metric, speed);
}

GisViewerRouteResult GisViewer::shortestRouteBetweenPoints(const GisShapePoint& start, const GisShapePoint& end,
                                                           RoutingCostMetric metric, double snapTolerance,
                                                           double defaultSpeedKmh) const
{
    QElapsedTimer timer;
    timer.start();
    GisViewerRouteResult result;
    if (!hasRoutingGraph()) {
        result.message = QStringLiteral("Routing graph is not built.");
        return result;
    }
    const GisLayer* layer = m_layers.at(m_routingLayerIndex).layer;
    const GisShapePoint a = mapPointToLayerCrs(start, layer);
    const GisShapePoint b = mapPointToLayerCrs(end, layer);
    if (a.isEmpty() || b.isEmpty()) {
        result.message = QStringLiteral("Route points could not be transformed to the routing layer CRS.");
        return result;
    }
    const RouteSnapping::RoutingEdgeSnap startSnap =
        RouteSnapping::snapPointToRoutingEdge(m_routingGraph, RoutingPoint(a.x(), a.y()), snapTolerance);
    if (!startSnap.found) {
        result.message = QStringLiteral("Start point could not be snapped to a routing edge.");
        return result;
    }
    const RouteSnapping::RoutingEdgeSnap endSnap =
        RouteSnapping::snapPointToRoutingEdge(m_routingGraph, RoutingPoint(b.x(), b.y()), snapTolerance);
    if (!endSnap.found) {
        result.message = QStringLiteral("End point could not be snapped to a routing edge.");
        return result;
    }
    const double speed = defaultSpeedKmh > 0.0 ? defaultSpeedKmh : m_routingDefaultSpeed;
    const RouteSnapping::SnappedRoute snapped =
        RouteSnapping::routeBetweenEdgeSnaps(m_routingGraph, startSnap, endSnap, metric, speed);
    result.route = snapped.route;
    result.fromSnap.nodeId = snapped.fromNode;
    result.fromSnap.position = startSnap.point;
    result.fromSnap.distance = startSnap.distance;
    result.toSnap.nodeId = snapped.toNode;
    result.toSnap.position = endSnap.point;
    result.toSnap.distance = endSnap.distance;

    if (!result.route.found || result.route.nodePath.isEmpty()) {
        result.message =
            result.route.message.isEmpty() ? QStringLiteral("No route found.") : result.route.message;
        return result;
    }
    for (const RoutingPoint& point : std::as_const(result.route.geometry)) {
        const GisShapePoint world = projectPoint(GisShapePoint(point.x, point.y), layer);
        if (!world.isEmpty())
            result.worldPoints.append(world);
    }
    if (result.worldPoints.isEmpty())
        result.message = QStringLiteral("Route geometry could not be projected to viewer coordinates.");
    const bool ok = result.succeeded();
    writeRoutingEvent(QStringLiteral("routing.route.calculate"), ok ? LogLevel::Info : LogLevel::Warning,
                      timer.elapsed(),
                      {{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("failed")},
                       {QStringLiteral("fromEdge"), QString::number(startSnap.edgeId)},
                       {QStringLiteral("toEdge"), QString::number(endSnap.edgeId)},
                       {QStringLiteral("fromNode"), QString::number(result.fromSnap.nodeId)},
                       {QStringLiteral("toNode"), QString::number(result.toSnap.nodeId)},
                       {QStringLiteral("fromSnap"), number(startSnap.distance)},
                       {QStringLiteral("toSnap"), number(endSnap.distance)},
                       {QStringLiteral("routeNodes"), QString::number(result.route.nodePath.size())},
                       {QStringLiteral("routePoints"), QString::number(result.route.geometry.size())},
                       {QStringLiteral("distance"), number(result.route.totalDistance)},
                       {QStringLiteral("cost"), number(result.route.cost)}});
    return result;
}

std::unique_ptr<Core::Layers::GisLayerVector> GisViewer::createRouteLayer(const GisViewerRouteResult& result,
                                                                           const QString& name) const
{
    if (!result.message.isEmpty() || !result.route.found || result.route.nodePath.isEmpty()
        || result.worldPoints.size() < 2)
        return nullptr;
    auto layer = std::make_unique<RouteResultVectorLayer>();
    layer->setName(name.isEmpty() ? QStringLiteral("Route") : name);
    layer->setUseSpatialIndex(true);
    layer->setSpatialIndexType(Core::Spatial::SpatialIndexType::RTree);
    layer->setCoordinateSystem(cloneCoordinateSystem(m_coordinateSystem.get()));

    using Core::Layers::Defs::GisAttributeDefinition;
    const QList<GisAttributeDefinition> schema = {
        {QStringLiteral("route_id"), 1, 0, 0},    {QStringLiteral("from_node"), 1, 0, 0},
        {QStringLiteral("to_node"), 1, 0, 0},     {QStringLiteral("node_count"), 1, 0, 0},
        {QStringLiteral("distance_m"), 2, 0, 3},  {QStringLiteral("time_s"), 2, 0, 3},
        {QStringLiteral("cost"), 2, 0, 3},        {QStringLiteral("from_snap_m"), 2, 0, 3},
        {QStringLiteral("to_snap_m"), 2, 0, 3},
    };
    for (const GisAttributeDefinition& definition : schema)
        layer->addAttributeDefinition(definition);

    auto polyline = std::make_unique<GisShapePolyline>();
    polyline->parts().append(result.worldPoints);
    QHash<QString, QVariant>& attributes = polyline->attributes();
    attributes.insert(QStringLiteral("route_id"), QVariant::fromValue<qint64>(1));
    attributes.insert(QStringLiteral("from_node"), QVariant::fromValue<qint64>(result.fromSnap.nodeId));
    attributes.insert(QStringLiteral("to_node"), QVariant::fromValue<qint64>(result.toSnap.nodeId));
    attributes.insert(QStringLiteral("node_count"), QVariant::fromValue<qint64>(result.route.nodePath.size()));
    attributes.insert(QStringLiteral("distance_m"), result.route.totalDistance);
    attributes.insert(QStringLiteral("time_s"), result.route.totalTime);
    attributes.insert(QStringLiteral("cost"), result.route.cost);
    attributes.insert(QStringLiteral("from_snap_m"), result.fromSnap.distance);
    attributes.insert(QStringLiteral("to_snap_m"), result.toSnap.distance);

    GisLayerStyle& style = layer->style();
    style.setLineColor(QStringLiteral("#E53935"));
    style.setLineWidth(4.0f);
    style.setSelectedLineColor(QStringLiteral("#FF1744"));
    style.setSelectedLineWidth(5.0f);
    style.setShowLabels(false);

    layer->addShape(std::move(polyline));
    layer->open();
    layer->buildSpatialIndex();
    layer->clearEditHistory();
    return layer;
}

int GisViewer::addRouteLayer(const GisViewerRouteResult& result, const QString& name, bool zoomToRoute)
{
    QElapsedTimer timer;
    timer.start();
    const QString event = QStringLiteral("routing.route.layer.add");
    std::unique_ptr<GisLayerVector> layer = createRouteLayer(result, name);
    if (!layer) {
        writeRoutingEvent(event, LogLevel::Warning, timer.elapsed(),
                          {{QStringLiteral("status"), QStringLiteral("failed")},
                           {QStringLiteral("reason"), QStringLiteral("invalid_route_result")},
                           {QStringLiteral("routeSucceeded"), flag(result.succeeded())},
                           {QStringLiteral("worldPoints"), QString::number(result.worldPoints.size())}});
        return -1;
    }
    const int before = layerCount();
    addLayer(std::unique_ptr<GisLayer>(std::move(layer)));
    if (layerCount() == before) {
        writeRoutingEvent(event, LogLevel::Warning, timer.elapsed(),
                          {{QStringLiteral("status"), QStringLiteral("failed")},
                           {QStringLiteral("reason"), QStringLiteral("viewer_add_layer_rejected")}});
        return -1;
    }
    if (zoomToRoute)
        zoomToLayer(0);
    writeRoutingEvent(event, LogLevel::Info, timer.elapsed(),
                      {{QStringLiteral("status"), QStringLiteral("ok")},
                       {QStringLiteral("layerIndex"), QStringLiteral("0")},
                       {QStringLiteral("layer"), name.isEmpty() ? QStringLiteral("Route") : name},
                       {QStringLiteral("points"), QString::number(result.worldPoints.size())},
                       {QStringLiteral("fromNode"), QString::number(result.fromSnap.nodeId)},
                       {QStringLiteral("toNode"), QString::number(result.toSnap.nodeId)},
                       {QStringLiteral("distance_m"), number(result.route.totalDistance)},
                       {QStringLiteral("time_s"), number(result.route.totalTime)},
                       {QStringLiteral("zoomToRoute"), flag(zoomToRoute)}});
    return 0;
}

GisViewerRouteResult GisViewer::addShortestRouteLayerBetweenPoints(const GisShapePoint& start,
                                                                   const GisShapePoint& end, RoutingCostMetric metric,
                                                                   double snapTolerance, double defaultSpeedKmh,
                                                                   const QString& name, bool zoomToRoute)
{
    GisViewerRouteResult result = shortestRouteBetweenPoints(start, end, metric, snapTolerance, defaultSpeedKmh);
    if (result.message.isEmpty() && result.route.found && !result.route.nodePath.isEmpty()) {
        result.layerIndex = addRouteLayer(result, name, zoomToRoute);
        if (result.layerIndex < 0)
            result.message = QStringLiteral("Route layer could not be added.");
    }
    return result;
}

} // namespace Vantrel::Viewer
