#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

// How GisColorRamp::colors spreads n colours; any value other than
// Centered behaves as Spread.
enum class GisColorRampMode : std::int32_t {
    Spread = 0,   // i / (n - 1): the ends of the ramp are used
    Centered = 1, // (i + 0.5) / n: the middles of n equal slices
};

} // namespace Vantrel::Core::Symbology
