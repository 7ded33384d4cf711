#pragma once

#include "core/services/temporal/TemporalRange.h"

#include "vantrel.core_export.h"

#include <cstdint>

namespace Vantrel::Core::Temporal {

struct VANTREL_CORE_EXPORT TemporalPlaybackOptions
{
    TemporalRange extent;                        // the playback extent
    std::int64_t frameStepMilliseconds = 1000;   // cursor move after a committed frame
    std::int64_t windowMilliseconds = 1000;      // time shown by one frame
    std::int64_t frameBudgetMilliseconds = 16;   // render time allowed for one frame
    bool loop = false;                           // back to the start after the end

    // A valid extent and three positive durations.
    bool isValid() const;
};

} // namespace Vantrel::Core::Temporal
