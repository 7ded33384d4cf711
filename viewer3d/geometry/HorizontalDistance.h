#pragma once

#include <cstdint>

namespace Vantrel3D {

// How measureDistance finds the horizontal distance; any non-zero value
// selects the UTM grid.
enum class HorizontalDistance : std::int32_t {
    Geodesic = 0,
    SceneUtm = 1,
};

} // namespace Vantrel3D
