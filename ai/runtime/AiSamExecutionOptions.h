#pragma once

#include "vantrel.ai_export.h"

#include <cstdint>

namespace Vantrel::AI {

// Budget of one SAM3 run: deadline in milliseconds (0 none) and the largest host
// working buffer a window may need.
struct VANTREL_AI_EXPORT AiSamExecutionOptions
{
    std::int64_t deadlineMilliseconds = 0;
    std::int64_t workingBufferBytes = 536870912;

    AiSamExecutionOptions();
    AiSamExecutionOptions(const AiSamExecutionOptions& other);
    AiSamExecutionOptions(AiSamExecutionOptions&& other) noexcept;
    AiSamExecutionOptions& operator=(const AiSamExecutionOptions& other);
    AiSamExecutionOptions& operator=(AiSamExecutionOptions&& other) noexcept;
    ~AiSamExecutionOptions();
};

} // namespace Vantrel::AI
