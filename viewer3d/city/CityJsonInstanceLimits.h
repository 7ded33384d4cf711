#pragma once

#include <cstdint>

namespace Vantrel3D {

// Per-document budgets of template expansion.
struct CityJsonInstanceLimits {
    std::uint64_t maximumExpandedVertices = 100000;
    std::uint64_t maximumBoundaryWork = 1000000;
};

} // namespace Vantrel3D
