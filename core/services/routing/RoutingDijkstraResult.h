#pragma once

#include "vantrel.core_export.h"

#include <QHash>

namespace Vantrel::Core::Routing {

// Outcome of one search: best cost and how each reached node was reached.
struct VANTREL_CORE_EXPORT RoutingDijkstraResult {
    qint32 source = -1;
    QHash<int, double> costs;
    QHash<int, int> previousNode; // every reached node but the source
    QHash<int, int> previousEdge; // edge ids

    // +infinity when the node was not reached.
    double costTo(int node) const;
    bool hasPathTo(int node) const { return costs.contains(node); }
};

} // namespace Vantrel::Core::Routing
