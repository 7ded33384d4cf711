#pragma once

#include <cstdint>

namespace Vantrel::Core::Temporal {

enum class TemporalPlaybackState : std::int32_t {
    Paused = 0,
    Playing = 1,
    Buffering = 2,
};

} // namespace Vantrel::Core::Temporal
