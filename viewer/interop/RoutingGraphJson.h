#pragma once

#include "vantrel.viewer_export.h"

#include <QJsonObject>

namespace Vantrel::Core::Routing {
class RoutingGraph;
} // namespace Vantrel::Core::Routing

namespace Vantrel::Viewer::Interop {

// {"nodes": [{"id", "x", "y"}...] in the node table's order, "edges": [{"id",
// "from", "to", "distance", "speedKmh", "oneWay", "geometry": [[x, y]...],
// "attributes": {...}}...] in edge order}.
VANTREL_VIEWER_EXPORT QJsonObject routingGraphToJson(const Core::Routing::RoutingGraph& graph);

} // namespace Vantrel::Viewer::Interop
