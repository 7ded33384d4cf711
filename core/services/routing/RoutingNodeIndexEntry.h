#pragma once

#include "core/services/routing/RoutingPoint.h"

#include <QtGlobal>

namespace Vantrel::Core::Routing {

// One node of a RoutingNodeIndex: its id and where it was at build time.
struct RoutingNodeIndexEntry {
    qint32 nodeId = -1;
    RoutingPoint position;
};

} // namespace Vantrel::Core::Routing
