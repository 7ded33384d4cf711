#include "core/services/routing/RoutingEdge.h"

namespace Vantrel::Core::Routing {

double RoutingEdge::travelTime() const
{
    if (speedKmh > 0.0) {
        return distance / (speedKmh * 1000.0 / 3600.0);
    }
    return 0.0;
}

} // namespace Vantrel::Core::Routing
