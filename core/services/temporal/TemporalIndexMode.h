#pragma once

#include <cstdint>

namespace Vantrel::Core::Temporal {

// Instant: one time per row, read from the start field. Interval: a start and an end.
enum class TemporalIndexMode : std::int32_t {
    Instant = 0,
    Interval = 1,
};

} // namespace Vantrel::Core::Temporal
