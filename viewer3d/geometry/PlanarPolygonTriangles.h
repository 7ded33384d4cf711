#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

// One filled area of a triangulated planar polygon: its outer ring and holes
// and earcut's triangles over them.
struct PlanarPolygonTriangles {
    // Keeps the memory admitted for the call reserved while any result lives;
    // empty when no admission callback was given.
    std::shared_ptr<void> admission;
    // Cleaned outer ring, then its holes in ascending ring order.
    std::vector<std::array<double, 2>> vertices;
    // Consecutive triples of positions in `vertices`; never empty.
    std::vector<std::uint32_t> indices;
};

} // namespace Vantrel3D
