#pragma once

#include <cstdint>

namespace Vantrel3D {

// One decoded quantized-mesh vertex, each value in 0..32767: u west to east,
// v south to north, height from the tile's minimum to its maximum height.
struct QuantizedMeshVertex {
    std::uint16_t u = 0;
    std::uint16_t v = 0;
    std::uint16_t height = 0;
};

} // namespace Vantrel3D
