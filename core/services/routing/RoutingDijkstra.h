#pragma once

#include "core/services/routing/RoutingCostMetric.h"
#include "core/services/routing/RoutingDijkstraResult.h"
#include "core/services/routing/RoutingGraph.h"
#include "core/services/routing/RoutingRoute.h"
#include "vantrel.core_export.h"

#include <QList>

#include <memory>

namespace Vantrel::Core::Routing {

// Least-cost paths by distance or travel time. Stateless; the functions only
// read the graph, so several may run at once on one unchanging graph.
class VANTREL_CORE_EXPORT RoutingDijkstra {
public:
    RoutingDijkstra() = delete;

    // A negative target searches everything reachable from the source.
    static RoutingDijkstraResult run(const RoutingGraph& graph, int source, int target, RoutingCostMetric metric,
                                     double defaultSpeedKmh);
    static QList<int> extractNodePath(const RoutingDijkstraResult& result, int node);
    static QList<RoutingPoint> pathToGeometry(const RoutingGraph& graph, const QList<int>& nodePath);
    static QList<int> shortestNodePath(const RoutingGraph& graph, int from, int to, double* cost,
                                       RoutingCostMetric metric, double defaultSpeedKmh);
    static RoutingRoute shortestRoute(const RoutingGraph& graph, int from, int to, RoutingCostMetric metric,
                                      double defaultSpeedKmh);
    static QList<QList<double>> allPairsDistances(const RoutingGraph& graph, const QList<int>& nodes);
    static QList<QList<double>> allPairsTravelTimes(const RoutingGraph& graph, const QList<int>& nodes,
                                                    double defaultSpeedKmh);

private:
    static std::shared_ptr<const RoutingSearchIndex> searchIndexOf(const RoutingGraph& graph);
    static QList<QList<double>> costMatrix(const RoutingGraph& graph, const QList<int>& nodes,
                                           RoutingCostMetric metric, double defaultSpeedKmh);
};

} // namespace Vantrel::Core::Routing
