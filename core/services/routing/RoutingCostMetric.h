#pragma once

#include <QtGlobal>

namespace Vantrel::Core::Routing {

// What an edge costs in a search. Any value other than Distance acts as TravelTime.
enum class RoutingCostMetric : qint32 {
    Distance = 0, // metres
    TravelTime = 1, // seconds
};

} // namespace Vantrel::Core::Routing
