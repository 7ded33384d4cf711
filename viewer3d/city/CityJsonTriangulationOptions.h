#pragma once

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Limits of one surface triangulation; placement passes 4096 ring entries
// and 8,000,000 edge pairs.
struct CityJsonTriangulationOptions {
    double planarityTolerance = 0.0;
    std::uint64_t maximumVertices = 4096;
    std::uint64_t maximumEdgePairs = 8000000;
    std::function<void()> cancel;
};

} // namespace Vantrel3D
