#include "core/services/routing/RoutingPoint.h"

#include <cmath>

namespace Vantrel::Core::Routing {

double RoutingPoint::distanceTo(const RoutingPoint& other) const
{
    const double dx = other.x - x;
    const double dy = other.y - y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace Vantrel::Core::Routing
