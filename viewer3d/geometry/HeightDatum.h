#pragma once

#include <cstdint>

namespace Vantrel3D {

// Vertical datum of a height source.
enum class HeightDatum : std::int32_t {
    Unknown = 0,
    Ellipsoidal = 1,
    Orthometric = 2,
};

} // namespace Vantrel3D
