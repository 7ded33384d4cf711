#pragma once

#include <cstdint>
#include <type_traits>

namespace Vantrel3D {

// One sampled LAS point in file units.
struct LasPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::uint16_t intensity = 0;
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint8_t classification = 0;
    std::uint64_t sourceIndex = 0;
};

static_assert(std::is_trivially_copyable_v<LasPoint>);

} // namespace Vantrel3D
