#pragma once

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Geometries whose boxes pass a bounds test.
struct BoundsCandidates3D {
    // Ascending, each at most once.
    std::vector<std::uint64_t> geometryIndices;
    // Nodes popped and tested, passed or not.
    std::uint64_t visitedNodes = 0;
};

} // namespace Vantrel3D
