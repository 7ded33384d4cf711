#include "core/services/routing/RoutingSolution.h"

namespace Vantrel::Core::Routing {

double RoutingSolution::totalDistance() const
{
    double total = 0.0;
    for (const RoutingRoute& route : routes) {
        total += route.totalDistance;
    }
    return total;
}

double RoutingSolution::totalTime() const
{
    double total = 0.0;
    for (const RoutingRoute& route : routes) {
        total += route.totalTime;
    }
    return total;
}

int RoutingSolution::vehiclesUsed() const
{
    int used = 0;
    for (const RoutingRoute& route : routes) {
        if (!route.nodePath.isEmpty()) {
            ++used;
        }
    }
    return used;
}

} // namespace Vantrel::Core::Routing
