#pragma once

#include <cstdint>

namespace Vantrel3D {

// Point colouring; callers reject values above 3.
enum class PointStyle : std::int32_t {
    Rgb = 0,
    Height = 1,
    Intensity = 2,
    Classification = 3,
};

} // namespace Vantrel3D
