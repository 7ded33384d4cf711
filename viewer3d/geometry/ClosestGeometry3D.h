#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>
#include <limits>

namespace Vantrel3D {

// Point of a geometry closest to a query point, and the primitive it lies on
// (0 for a point, the segment of a polyline, the triangle of a surface).
struct ClosestGeometry3D {
    Vec3d point;
    double distance = std::numeric_limits<double>::infinity();
    std::uint64_t primitiveIndex = 0;
};

} // namespace Vantrel3D
