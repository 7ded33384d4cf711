#pragma once

#include "core/services/routing/RoutingPoint.h"

#include <QtGlobal>

#include <limits>

namespace Vantrel::Core::Routing {

struct RoutingNearestNodeResult {
    qint32 nodeId = -1;
    RoutingPoint position;
    double distance = std::numeric_limits<double>::infinity();

    bool found() const { return nodeId >= 0; }
};

} // namespace Vantrel::Core::Routing
