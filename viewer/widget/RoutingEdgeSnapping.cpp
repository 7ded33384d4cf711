#include "viewer/widget/RoutingEdgeSnapping.h"

#include "core/services/routing/RoutingDijkstra.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::RouteSnapping {

using Core::Routing::RoutingEdge;
using Core::Routing::RoutingNode;

QList<RoutingPoint> routingEdgeGeometry(const RoutingGraph& graph, const RoutingEdge& edge)
{
    if (edge.geometry.size() >= 2)
        return edge.geometry;
    QList<RoutingPoint> points;
    if (const RoutingNode* from = graph.findNode(edge.from))
        points.append(from->position);
    if (const RoutingNode* to = graph.findNode(edge.to))
        points.append(to->position);
    return points;
}

RoutingEdgeSnap snapPointToRoutingEdge(const RoutingGraph& graph, const RoutingPoint& point, double tolerance)
{
    RoutingEdgeSnap best;
    QList<RoutingPoint> nodeGeometry;
    for (const RoutingEdge& edge : graph.edges()) {
        // The edge's own list is read in place: the scan visits every edge.
        const QList<RoutingPoint>* points = &edge.geometry;
        if (edge.geometry.size() < 2) {
            nodeGeometry = routingEdgeGeometry(graph, edge);
            points = &nodeGeometry;
        }
        const QList<RoutingPoint>& geometry = *points;
        double along = 0.0;
        for (qsizetype i = 1; i < geometry.size(); ++i) {
            const RoutingPoint& a = geometry.at(i - 1);
            const RoutingPoint& b = geometry.at(i);
            const double ex = b.x - a.x;
            const double ey = b.y - a.y;
            const double lengthSquared = ex * ex + ey * ey;
            if (!(lengthSquared > 0.0))
                continue;
            const double t =
                std::clamp(((point.x - a.x) * ex + (point.y - a.y) * ey) / lengthSquared, 0.0, 1.0);
            const RoutingPoint candidate(a.x + t * ex, a.y + t * ey);
            const double d = graph.distance(point, candidate);
            const double segment = graph.distance(a, b);
            if (d <= tolerance && d < best.distance) {
                best.found = true;
                best.edgeId = edge.id;
                best.fromNode = edge.from;
                best.toNode = edge.to;
                best.point = candidate;
                best.distance = d;
                best.offset = along + t * segment;
                best.edgeLength = edge.distance > 0.0 ? edge.distance : graph.polylineDistance(geometry);
                best.edgeSpeed = edge.speedKmh;
                best.geometry = geometry;
            }
            along += segment;
        }
    }
    return best;
}

QList<double> cumulativeRoutingDistances(const RoutingGraph& graph, const QList<RoutingPoint>& points)
{
    QList<double> cumulative;
    cumulative.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i)
        cumulative.append(i == 0 ? 0.0 : cumulative.back() + graph.distance(points.at(i - 1), points.at(i)));
    return cumulative;
}

RoutingPoint pointAlongRoutingGeometry(const QList<RoutingPoint>& points, const QList<double>& cumulative,
                                       double offset)
{
    if (points.isEmpty())
        return RoutingPoint();
    if (points.size() == 1 || cumulative.size() != points.size())
        return points.front();
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (cumulative.at(i) < offset)
            continue;
        const double span = cumulative.at(i) - cumulative.at(i - 1);
        if (span <= 0.0)
            return points.at(i);
        const double u = std::clamp((offset - cumulative.at(i - 1)) / span, 0.0, 1.0);
        const RoutingPoint& a = points.at(i - 1);
        const RoutingPoint& b = points.at(i);
        return RoutingPoint(a.x + u * (b.x - a.x), a.y + u * (b.y - a.y));
    }
    return points.back();
}

QList<RoutingPoint> routingSubPolyline(const RoutingGraph& graph, const QList<RoutingPoint>& points,
                                       double fromOffset, double toOffset)
{
    if (points.size() < 2)
        return points;
    const QList<double> cumulative = cumulativeRoutingDistances(graph, points);
    const double total = cumulative.back();
    double lower = std::clamp(fromOffset, 0.0, total);
    double upper = std::clamp(toOffset, 0.0, total);
    // A NaN offset clamps to NaN; it stands for the start.
    if (std::isnan(lower))
        lower = 0.0;
    if (std::isnan(upper))
        upper = 0.0;
    const bool reversed = lower > upper;
    if (reversed)
        std::swap(lower, upper);
    QList<RoutingPoint> result;
    result.append(pointAlongRoutingGeometry(points, cumulative, lower));
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        if (cumulative.at(i) > lower && cumulative.at(i) < upper)
            result.append(points.at(i));
    }
    result.append(pointAlongRoutingGeometry(points, cumulative, upper));
    if (reversed)
        std::reverse(result.begin(), result.end());
    return result;
}

RoutingSnapLeg makeRoutingSnapLeg(int node, double length, double speedKmh, QList<RoutingPoint> points,
                                  RoutingCostMetric metric, double defaultSpeedKmh)
{
    RoutingSnapLeg leg;
    leg.node = node;
    leg.length = std::isnan(length) || length < 0.0 ? 0.0 : length;
    const double speed = speedKmh > 0.0 ? speedKmh : defaultSpeedKmh;
    leg.time = std::isinf(leg.length) || !(speed > 0.0) ? std::numeric_limits<double>::infinity()
                                                         : leg.length / (speed * 1000.0 / 3600.0);
    leg.cost = metric == RoutingCostMetric::Distance ? leg.length : leg.time;
    leg.points = std::move(points);
    return leg;
}

void appendRoutingPointsSkippingJoin(QList<RoutingPoint>& target, const QList<RoutingPoint>& points)
{
    if (points.isEmpty())
        return;
    if (target.isEmpty()) {
        target = points;
        return;
    }
    const qsizetype first = target.back() == points.front() ? 1 : 0;
    for (qsizetype i = first; i < points.size(); ++i)
        target.append(points.at(i));
}

SnappedRoute routeAlongSingleEdge(const RoutingGraph& graph, const RoutingEdgeSnap& start,
                                  const RoutingEdgeSnap& end, RoutingCostMetric metric, double defaultSpeedKmh)
{
    SnappedRoute result;
    QList<RoutingPoint> points = routingSubPolyline(graph, start.geometry, start.offset, end.offset);
    const RoutingSnapLeg values = makeRoutingSnapLeg(start.fromNode, std::abs(end.offset - start.offset),
                                                     start.edgeSpeed, {}, metric, defaultSpeedKmh);
    if (points.size() < 2) {
        result.route.message = QStringLiteral("Route geometry is empty.");
        return result;
    }
    result.found = true;
    result.fromNode = start.fromNode;
    result.toNode = end.toNode;
    result.route.found = true;
    result.route.nodePath = {start.fromNode, start.toNode};
    result.route.geometry = std::move(points);
    result.route.totalDistance = values.length;
    result.route.totalTime = values.time;
    result.route.cost = values.cost;
    return result;
}

SnappedRoute routeBetweenEdgeSnaps(const RoutingGraph& graph, const RoutingEdgeSnap& start,
                                   const RoutingEdgeSnap& end, RoutingCostMetric metric, double defaultSpeedKmh)
{
    SnappedRoute best;
    if (!start.found || !end.found) {
        best.route.message = QStringLiteral("Route endpoints could not be snapped to edges.");
        return best;
    }
    const bool reverseStart = graph.findEdge(start.toNode, start.fromNode) != nullptr;
    const bool reverseEnd = graph.findEdge(end.toNode, end.fromNode) != nullptr;

    if (start.edgeId == end.edgeId && (end.offset >= start.offset || reverseStart)) {
        SnappedRoute direct = routeAlongSingleEdge(graph, start, end, metric, defaultSpeedKmh);
        if (direct.found)
            best = std::move(direct);
    }

    QList<RoutingSnapLeg> startLegs;
    if (reverseStart)
        startLegs.append(makeRoutingSnapLeg(start.fromNode, start.offset, start.edgeSpeed,
                                            routingSubPolyline(graph, start.geometry, start.offset, 0.0), metric,
                                            defaultSpeedKmh));
    startLegs.append(makeRoutingSnapLeg(start.toNode, start.edgeLength - start.offset, start.edgeSpeed,
                                        routingSubPolyline(graph, start.geometry, start.offset, start.edgeLength),
                                        metric, defaultSpeedKmh));
    QList<RoutingSnapLeg> endLegs;
    endLegs.append(makeRoutingSnapLeg(end.fromNode, end.offset, end.edgeSpeed,
                                      routingSubPolyline(graph, end.geometry, 0.0, end.offset), metric,
                                      defaultSpeedKmh));
    if (reverseEnd)
        endLegs.append(makeRoutingSnapLeg(end.toNode, end.edgeLength - end.offset, end.edgeSpeed,
                                          routingSubPolyline(graph, end.geometry, end.edgeLength, end.offset),
                                          metric, defaultSpeedKmh));

    for (const RoutingSnapLeg& first : startLegs) {
        if (first.node < 0 || !std::isfinite(first.cost))
            continue;
        for (const RoutingSnapLeg& last : endLegs) {
            if (last.node < 0 || !std::isfinite(last.cost))
                continue;
            const RoutingRoute middle =
                Core::Routing::RoutingDijkstra::shortestRoute(graph, first.node, last.node, metric, defaultSpeedKmh);
            if (!middle.found || middle.nodePath.isEmpty())
                continue;
            RoutingRoute combined;
            combined.found = true;
            combined.nodePath = middle.nodePath;
            appendRoutingPointsSkippingJoin(combined.geometry, first.points);
            appendRoutingPointsSkippingJoin(combined.geometry, middle.geometry);
            appendRoutingPointsSkippingJoin(combined.geometry, last.points);
            combined.totalDistance = first.length + middle.totalDistance + last.length;
            combined.totalTime = first.time + middle.totalTime + last.time;
            combined.cost = first.cost + middle.cost + last.cost;
            if (combined.geometry.size() < 2 || !std::isfinite(combined.cost))
                continue;
            if (!best.found || combined.cost < best.route.cost) {
                best.found = true;
                best.fromNode = first.node;
                best.toNode = last.node;
                best.route = std::move(combined);
            }
        }
    }
    if (!best.found)
        best.route.message = QStringLiteral("No route found between snapped road segments.");
    return best;
}

} // namespace Vantrel::Viewer::RouteSnapping
