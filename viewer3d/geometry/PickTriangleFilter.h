#pragma once

#include <cstdint>

namespace Vantrel3D {

// Restricts a pick to one triangle (first vertex index / 3); such a pick
// ignores the material's opacity.
struct PickTriangleFilter {
    std::uint64_t triangle = 0;
    bool enabled = false;
};

} // namespace Vantrel3D
