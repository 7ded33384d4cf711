#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>
#include <limits>

namespace Vantrel3D {

// The first four members mean something only when `found` is true.
struct NearestGeometryResult3D {
    std::uint64_t geometryIndex = 0;
    Vec3d point;
    double distance = std::numeric_limits<double>::infinity();
    std::uint64_t primitiveIndex = 0;
    bool found = false;
    // Tree nodes expanded.
    std::uint64_t visitedNodes = 0;
    // closestPoint3D calls made.
    std::uint64_t exactDistanceEvaluations = 0;
};

} // namespace Vantrel3D
