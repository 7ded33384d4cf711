// Road routing for C hosts: one graph per viewer, routes added as layers,
// the outcome of a route reported in a record the host allocates.
#include "viewer/interop/RoutingGraphJson.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "viewer/widget/GisViewer.h"

#include <cmath>
#include <limits>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Routing::RoutingCostMetric;
using Vantrel::Core::Shapes::GisShapePoint;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

void fillSummary(const GisViewerRouteResult& result, VantrelViewerRouteSummary& summary)
{
    const bool searched = std::isfinite(result.fromSnap.distance) && std::isfinite(result.toSnap.distance);
    const bool found = result.route.found && !result.route.nodePath.isEmpty();
    summary.succeeded = result.succeeded() ? 1 : 0;
    summary.distance = result.route.totalDistance;
    summary.travelTimeSeconds = result.route.totalTime;
    // A search between two snapped points that found nothing costs infinity,
    // so a host can tell it from a search that never ran.
    summary.cost = searched && !found ? kInfinity : result.route.cost;
    summary.startSnapDistance = result.fromSnap.distance;
    summary.endSnapDistance = result.toSnap.distance;
    summary.routeLayerIndex = result.layerIndex;
}

VantrelViewerRouteSummary failedSummary()
{
    VantrelViewerRouteSummary summary{};
    summary.succeeded = 0;
    summary.distance = 0.0;
    summary.travelTimeSeconds = 0.0;
    summary.cost = 0.0;
    summary.startSnapDistance = kInfinity;
    summary.endSnapDistance = kInfinity;
    summary.routeLayerIndex = -1;
    return summary;
}

// Only the named fields: the reserved bytes belong to the host.
void writeSummary(const VantrelViewerRouteSummary& from, VantrelViewerRouteSummary* to)
{
    if (!to)
        return;
    to->succeeded = from.succeeded;
    to->distance = from.distance;
    to->travelTimeSeconds = from.travelTimeSeconds;
    to->cost = from.cost;
    to->startSnapDistance = from.startSnapDistance;
    to->endSnapDistance = from.endSnapDistance;
    to->routeLayerIndex = from.routeLayerIndex;
}

} // namespace

extern "C" {

bool VantrelViewer_BuildRoutingGraphForLayer(void* viewer, int layerIndex, double snapTolerance,
                                             bool twoWayByDefault, const wchar_t* speedField,
                                             const wchar_t* adField, const wchar_t* oneWayField, double defaultSpeed)
{
    GisViewer* v = viewerFromHandle(viewer);
    if (!v)
        return false;
    try {
        GisViewerRoutingBuildOptions options;
        options.snapTolerance = snapTolerance;
        options.bidirectionalByDefault = twoWayByDefault;
        // A null name is an empty name, not the record's default.
        options.speedField = hostText(speedField);
        options.nameField = hostText(adField);
        options.oneWayField = hostText(oneWayField);
        options.defaultSpeedKmh = defaultSpeed;
        return v->buildRoutingGraphForLayer(layerIndex, options);
    } catch (...) {
        return false;
    }
}

void VantrelViewer_ClearRoutingGraph(void* viewer)
{
    if (GisViewer* v = viewerFromHandle(viewer))
        v->clearRoutingGraph();
}

bool VantrelViewer_HasRoutingGraph(void* viewer)
{
    GisViewer* v = viewerFromHandle(viewer);
    return v && v->hasRoutingGraph();
}

int VantrelViewer_GetRoutingGraphNodeCount(void* viewer)
{
    GisViewer* v = viewerFromHandle(viewer);
    return v ? v->routingGraphNodeCount() : 0;
}

int VantrelViewer_GetRoutingGraphEdgeCount(void* viewer)
{
    GisViewer* v = viewerFromHandle(viewer);
    return v ? v->routingGraphEdgeCount() : 0;
}

int VantrelViewer_GetRoutingGraphLayerIndex(void* viewer)
{
    GisViewer* v = viewerFromHandle(viewer);
    return v ? v->routingGraphLayerIndex() : -1;
}

int VantrelViewer_GetRoutingGraphJson(void* viewer, wchar_t* buffer, int capacity)
{
    GisViewer* v = viewerFromHandle(viewer);
    const Vantrel::Core::Routing::RoutingGraph* graph = v ? v->routingGraph() : nullptr;
    if (!graph)
        return handOutText(QString(), buffer, capacity);
    try {
        return handOutText(compactJson(routingGraphToJson(*graph)), buffer, capacity);
    } catch (...) {
        return handOutText(QString(), buffer, capacity);
    }
}

bool VantrelViewer_AddShortestRouteLayerBetweenPoints(void* viewer, double startX, double startY, double endX,
                                                      double endY, int metric, double maximumSnapDistance,
                                                      double defaultSpeed, const wchar_t* routeName,
                                                      bool zoomToRoute, VantrelViewerRouteSummary* summary)
{
    GisViewer* v = viewerFromHandle(viewer);
    if (!v)
        return false;
    try {
        QString name = hostText(routeName);
        if (name.isEmpty())
            name = QStringLiteral("Route");
        const RoutingCostMetric cost = metric == 1 ? RoutingCostMetric::TravelTime : RoutingCostMetric::Distance;
        const GisViewerRouteResult result =
            v->addShortestRouteLayerBetweenPoints(GisShapePoint(startX, startY), GisShapePoint(endX, endY), cost,
                                                  maximumSnapDistance, defaultSpeed, name, zoomToRoute);
        VantrelViewerRouteSummary filled = failedSummary();
        fillSummary(result, filled);
        writeSummary(filled, summary);
        return result.succeeded();
    } catch (...) {
        writeSummary(failedSummary(), summary);
        return false;
    }
}

} // extern "C"
