#pragma once

#include "viewer3d/geometry/SphereGeometryHit3D.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D {

struct SphereGeometryResult3D {
    // Ascending geometryIndex.
    std::vector<SphereGeometryHit3D> hits;
    std::uint64_t visitedNodes = 0;
    // Geometries whose box passed the sphere test.
    std::uint64_t candidateCount = 0;
};

} // namespace Vantrel3D
