#pragma once

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Ring structure of one polygon: indices into SourceGeometry::parts.
struct SourcePolygon {
    std::uint64_t outer = 0;
    std::vector<std::uint64_t> holes;
};

} // namespace Vantrel3D
