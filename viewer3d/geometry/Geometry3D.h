#pragma once

#include "viewer3d/geometry/Geometry3DKind.h"
#include "viewer3d/geometry/Vec3d.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One point, polyline or triangle surface in the caller's Cartesian frame.
// A plain value: nothing is checked when it is built (validateGeometry3D
// does that), and the globe library fills its own, so the members and their
// order are part of the interface.
struct Geometry3D {
    Geometry3DKind kind = Geometry3DKind::Point;
    std::vector<Vec3d> positions;
    // Indices into `positions`; their order gives the triangle's orientation.
    std::vector<std::array<std::uint64_t, 3>> triangles;
};

} // namespace Vantrel3D
