#pragma once

#include <cstdint>

namespace Vantrel3D {

// Two triangles of one surface that come within the tolerance of each other.
struct SurfaceContactPair3D {
    std::uint64_t firstTriangleIndex = 0;
    std::uint64_t secondTriangleIndex = 0;
    double testDistance = 0.0;
    // 0, 1 or 2; also names the test that found the contact.
    std::uint64_t sharedSourceVertices = 0;
};

} // namespace Vantrel3D
