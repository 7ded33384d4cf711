#pragma once

#include "viewer3d/geometry/HeightReference.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace Vantrel3D {

// How the source coordinates of a city document are to be read.
// axisOrder: 0 native X/Y/Z (Earth-centred sources only), 1 x is easting or
// longitude, 2 x is northing or latitude.
struct CityJsonCoordinateOptions {
    std::int32_t axisOrder = 0;
    std::optional<HeightReference> sourceHeight;
    bool etrs89VisualApproximation = false;
    std::uint64_t maximumVertices = 0;
    std::function<void()> cancel;
};

} // namespace Vantrel3D
