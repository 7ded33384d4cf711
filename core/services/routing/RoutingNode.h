#pragma once

#include "core/services/routing/RoutingPoint.h"
#include "core/services/routing/RoutingTimeWindow.h"
#include "vantrel.core_export.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace Vantrel::Core::Routing {

// A junction or road end of the routing graph.
struct VANTREL_CORE_EXPORT RoutingNode {
    qint32 id = -1;
    QString name;
    RoutingPoint position;
    // Vehicle-routing quantities kept for hosts; nothing in the engine reads them.
    double demand = 0.0;
    double serviceTime = 0.0;
    RoutingTimeWindow timeWindow;
    QMap<QString, QVariant> attributes;

    bool isDepot() const;
};

} // namespace Vantrel::Core::Routing
