#include "core/services/routing/RoutingDijkstraResult.h"

#include <limits>

namespace Vantrel::Core::Routing {

double RoutingDijkstraResult::costTo(int node) const
{
    return costs.value(node, std::numeric_limits<double>::infinity());
}

} // namespace Vantrel::Core::Routing
