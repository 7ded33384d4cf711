#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>

namespace Vantrel3D {

// One edge used by a single triangle, with the positions of its lower and
// higher vertex index, so callers can draw it without the surface.
struct SurfaceBoundarySegment3D {
    std::uint64_t component = 0;
    Vec3d start;
    Vec3d end;
};

} // namespace Vantrel3D
