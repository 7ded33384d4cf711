#pragma once

#include "core/services/routing/RoutingCostMetric.h"

#include <limits>

namespace Vantrel::Core::Routing {

// Edge cost under a metric (internal). +infinity marks an impassable edge:
// a negative length, or no positive speed under the travel-time metric.
class RoutingEdgeCost {
public:
    static double of(double distance, double speedKmh, RoutingCostMetric metric,
                     double defaultSpeedKmh)
    {
        if (distance < 0.0) {
            return std::numeric_limits<double>::infinity();
        }
        if (metric == RoutingCostMetric::Distance) {
            return distance;
        }
        const double speed = speedKmh > 0.0 ? speedKmh : defaultSpeedKmh;
        if (!(speed > 0.0)) {
            return std::numeric_limits<double>::infinity();
        }
        return distance / (speed * 1000.0 / 3600.0);
    }
};

} // namespace Vantrel::Core::Routing
