#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/services/routing/RoutingNearestNodeResult.h"
#include "core/services/routing/RoutingRoute.h"
#include "vantrel.viewer_export.h"

#include <QList>
#include <QString>

namespace Vantrel::Viewer {

// A route between two map points: the graph route (routing layer
// coordinates), the two snaps, the geometry in map coordinates and a failure
// text (empty on success).
struct VANTREL_VIEWER_EXPORT GisViewerRouteResult {
    Core::Routing::RoutingRoute route;
    Core::Routing::RoutingNearestNodeResult fromSnap;
    Core::Routing::RoutingNearestNodeResult toSnap;
    QList<Core::Shapes::GisShapePoint> worldPoints;
    QString message;
    // 0 once the route layer was added, else -1.
    int layerIndex = -1;

    bool succeeded() const;
};

} // namespace Vantrel::Viewer
