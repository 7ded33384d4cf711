#pragma once

#include "vantrel.core_export.h"

namespace Vantrel::Core::Routing {

// A position in the graph's coordinate units (longitude/latitude degrees for
// geographic graphs).
struct VANTREL_CORE_EXPORT RoutingPoint {
    double x = 0.0;
    double y = 0.0;

    RoutingPoint() = default;
    RoutingPoint(double xValue, double yValue)
        : x(xValue)
        , y(yValue)
    {
    }

    // Exact comparison: a NaN coordinate never compares equal.
    bool operator==(const RoutingPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const RoutingPoint& other) const { return !(*this == other); }

    // Planar Euclidean distance in coordinate units.
    double distanceTo(const RoutingPoint& other) const;
    bool isNull() const { return x == 0.0 && y == 0.0; }
};

} // namespace Vantrel::Core::Routing
