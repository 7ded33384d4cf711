#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>

namespace Vantrel3D {

// A geometry that reaches into a sphere, with its point closest to the centre.
struct SphereGeometryHit3D {
    std::uint64_t geometryIndex = 0;
    Vec3d point;
    double distance = 0.0;
    std::uint64_t primitiveIndex = 0;
};

} // namespace Vantrel3D
