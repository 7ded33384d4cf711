#pragma once

#include "core/services/routing/RoutingPoint.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>

namespace Vantrel::Core::Routing {

// A route between two nodes as the viewer draws and reports it.
struct VANTREL_CORE_EXPORT RoutingRoute {
    qint32 vehicleId = -1; // for hosts' vehicle routing; not set by the engine
    QList<int> nodePath;
    QList<RoutingPoint> geometry;
    double totalDistance = 0.0; // metres
    double totalTime = 0.0; // seconds
    double load = 0.0; // for hosts' vehicle routing; not set by the engine
    double cost = 0.0;
    bool found = true;
    QString message;

    bool isEmpty() const { return nodePath.isEmpty(); }
    int size() const { return static_cast<int>(nodePath.size()); }
};

} // namespace Vantrel::Core::Routing
