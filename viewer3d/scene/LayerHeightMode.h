#pragma once

#include <cstdint>

namespace Vantrel3D {

// How a vector layer's heights are placed against the terrain.
enum class LayerHeightMode : std::int32_t {
    Clamp = 0,    // on the terrain
    Relative = 1, // offsets above the terrain
    Absolute = 2, // absolute heights
};

} // namespace Vantrel3D
