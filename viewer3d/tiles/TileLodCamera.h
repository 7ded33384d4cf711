#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <cstdint>
#include <optional>

namespace Vantrel3D {

// The camera of one selection; eye and directions in the frame of the node bounds.
struct TileLodCamera {
    std::optional<Vec3d> requestPosition;
    Vec3d eye;
    Vec3d forward;
    Vec3d up;
    double verticalFovDegrees = 45.0;
    double aspect = 1.0;
    double nearDistance = 1.0;
    double farDistance = 1000.0;
    std::int32_t viewportHeight = 1;
    double maximumScreenSpaceError = 16.0;
};

} // namespace Vantrel3D
