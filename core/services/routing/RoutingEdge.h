#pragma once

#include "core/services/routing/RoutingPoint.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace Vantrel::Core::Routing {

// A directed road piece: travelled from `from` to `to` only, so a two-way
// road is two edges.
struct VANTREL_CORE_EXPORT RoutingEdge {
    qint32 id = -1;
    qint32 from = -1;
    qint32 to = -1;
    double distance = 0.0; // metres
    double speedKmh = 50.0;
    bool oneWay = false;
    QList<RoutingPoint> geometry; // in travel order
    QMap<QString, QVariant> attributes;

    // Seconds at the edge's own speed; 0 without a positive speed.
    double travelTime() const;
};

} // namespace Vantrel::Core::Routing
