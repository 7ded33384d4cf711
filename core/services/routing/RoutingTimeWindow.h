#pragma once

#include "vantrel.core_export.h"

#include <limits>

namespace Vantrel::Core::Routing {

// Service window of a node for vehicle routing; open-ended by default.
struct VANTREL_CORE_EXPORT RoutingTimeWindow {
    double start = 0.0;
    double end = std::numeric_limits<double>::max();

    RoutingTimeWindow() = default;
    RoutingTimeWindow(double startValue, double endValue)
        : start(startValue)
        , end(endValue)
    {
    }

    // False for NaN, since both comparisons fail.
    bool contains(double t) const { return start <= t && t <= end; }
    bool isOpen() const { return end == std::numeric_limits<double>::max(); }
};

} // namespace Vantrel::Core::Routing
