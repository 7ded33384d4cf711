#pragma once

#include "vantrel.viewer3d_export.h"

#include <array>
#include <cstdint>

namespace Vantrel3D {

// The last 120 frame times (milliseconds) of one clock, as a ring. Fixed
// size: adding a sample never allocates.
struct FrameTimeSamples {
    static constexpr std::uint32_t capacity = 120;
    std::array<double, capacity> samples{};
    // At most 120.
    std::uint64_t count = 0;
    // Index written next.
    std::uint32_t next = 0;
    double last = 0.0;
};

// Adds a finite, non-negative sample; anything else is ignored.
VANTREL_VIEWER3D_EXPORT void addTimingSample(FrameTimeSamples& samples, double ms);
// Empties the ring: every sample, count, next and last zero.
VANTREL_VIEWER3D_EXPORT void clearTimingSamples(FrameTimeSamples& samples);

} // namespace Vantrel3D
