#pragma once

// Library-internal: routing between points snapped onto road edges, so a
// route can start and end in the middle of a road rather than at a junction.

#include "core/services/routing/RoutingCostMetric.h"
#include "core/services/routing/RoutingGraph.h"
#include "core/services/routing/RoutingPoint.h"
#include "core/services/routing/RoutingRoute.h"
#include "vantrel.viewer_export.h"

#include <QList>

#include <limits>

namespace Vantrel::Viewer::RouteSnapping {

using Core::Routing::RoutingCostMetric;
using Core::Routing::RoutingGraph;
using Core::Routing::RoutingPoint;
using Core::Routing::RoutingRoute;

// A point snapped onto one graph edge. Distances and offsets are graph
// distances (metres).
struct RoutingEdgeSnap {
    bool found = false;
    int edgeId = -1;
    int fromNode = -1;
    int toNode = -1;
    RoutingPoint point;
    double distance = std::numeric_limits<double>::infinity();
    // Along the edge geometry from its first point to the snapped point.
    double offset = 0.0;
    double edgeLength = 0.0;
    double edgeSpeed = 50.0;
    QList<RoutingPoint> geometry;
};

// The stretch of a snapped edge between the snapped point and one end node.
struct RoutingSnapLeg {
    int node = -1;
    double length = 0.0;
    double time = 0.0;
    double cost = 0.0;
    QList<RoutingPoint> points;
};

struct SnappedRoute {
    bool found = false;
    int fromNode = -1;
    int toNode = -1;
    RoutingRoute route = unfoundRoute();

    static RoutingRoute unfoundRoute()
    {
        RoutingRoute route;
        route.found = false;
        route.cost = std::numeric_limits<double>::infinity();
        return route;
    }
};

// The edge's own points when it has two or more, else its end nodes' positions.
VANTREL_VIEWER_EXPORT QList<RoutingPoint> routingEdgeGeometry(const RoutingGraph& graph,
                                                              const Core::Routing::RoutingEdge& edge);
// Nearest point on any edge within `tolerance` (metres); ties keep the earliest.
VANTREL_VIEWER_EXPORT RoutingEdgeSnap snapPointToRoutingEdge(const RoutingGraph& graph, const RoutingPoint& point,
                                                             double tolerance);
VANTREL_VIEWER_EXPORT QList<double> cumulativeRoutingDistances(const RoutingGraph& graph,
                                                               const QList<RoutingPoint>& points);
VANTREL_VIEWER_EXPORT RoutingPoint pointAlongRoutingGeometry(const QList<RoutingPoint>& points,
                                                             const QList<double>& cumulative, double offset);
// The part of the geometry between two offsets, reversed when from > to.
VANTREL_VIEWER_EXPORT QList<RoutingPoint> routingSubPolyline(const RoutingGraph& graph,
                                                             const QList<RoutingPoint>& points, double fromOffset,
                                                             double toOffset);
VANTREL_VIEWER_EXPORT RoutingSnapLeg makeRoutingSnapLeg(int node, double length, double speedKmh,
                                                        QList<RoutingPoint> points, RoutingCostMetric metric,
                                                        double defaultSpeedKmh);
// Appends `points`, dropping the first when it repeats the target's last.
VANTREL_VIEWER_EXPORT void appendRoutingPointsSkippingJoin(QList<RoutingPoint>& target,
                                                           const QList<RoutingPoint>& points);
VANTREL_VIEWER_EXPORT SnappedRoute routeAlongSingleEdge(const RoutingGraph& graph, const RoutingEdgeSnap& start,
                                                        const RoutingEdgeSnap& end, RoutingCostMetric metric,
                                                        double defaultSpeedKmh);
// At most four graph searches: two start legs by two end legs.
VANTREL_VIEWER_EXPORT SnappedRoute routeBetweenEdgeSnaps(const RoutingGraph& graph, const RoutingEdgeSnap& start,
                                                         const RoutingEdgeSnap& end, RoutingCostMetric metric,
                                                         double defaultSpeedKmh);

} // namespace Vantrel::Viewer::RouteSnapping
