#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vantrel3D {

// Points of one overlay line; longer lines are refused by the front.
inline constexpr std::size_t overlayLinePointLimit = 64;

// An analysis or measurement line in render space (unexaggerated). Slots past
// the count are zero; a closed line of at least 3 points is drawn as a ring.
struct OverlayLine {
    std::array<float, overlayLinePointLimit * 3> points{};
    std::uint32_t count = 0;
    bool closed = false;
};

} // namespace Vantrel3D
