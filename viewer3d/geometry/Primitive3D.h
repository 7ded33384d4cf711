#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <array>
#include <cstdint>

namespace Vantrel3D {

// A point (1 vertex), segment (2) or triangle (3) of a Geometry3D; unused
// slots stay zero.
struct Primitive3D {
    std::array<Vec3d, 3> vertices{};
    std::uint32_t vertexCount = 1;
};

} // namespace Vantrel3D
