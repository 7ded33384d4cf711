#pragma once

#include <array>

namespace Vantrel3D {

// Column-major 4x4 matrix (element = column * 4 + row).
using TileMatrix = std::array<double, 16>;

inline constexpr TileMatrix tileIdentityMatrix()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

} // namespace Vantrel3D
