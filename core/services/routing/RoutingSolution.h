#pragma once

#include "core/services/routing/RoutingRoute.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>

namespace Vantrel::Core::Routing {

// The routes of a vehicle-routing answer, one per vehicle. Hosts fill it;
// the engine itself solves no vehicle routing.
struct VANTREL_CORE_EXPORT RoutingSolution {
    QList<RoutingRoute> routes;
    qint64 computeTimeMs = 0;
    QString algorithm;
    qint64 iterations = 0;
    bool feasible = true;
    QString message;

    double totalDistance() const;
    double totalTime() const;
    int vehiclesUsed() const;
};

} // namespace Vantrel::Core::Routing
