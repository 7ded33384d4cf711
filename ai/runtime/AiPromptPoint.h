#pragma once

#include "vantrel.ai_export.h"

#include <cstdint>

namespace Vantrel::AI {

// A click prompt in raster pixels; label 1 marks foreground.
struct VANTREL_AI_EXPORT AiPromptPoint
{
    double x = 0;
    double y = 0;
    std::int32_t label = 1;

    AiPromptPoint();
    AiPromptPoint(const AiPromptPoint& other);
    AiPromptPoint(AiPromptPoint&& other) noexcept;
    AiPromptPoint& operator=(const AiPromptPoint& other);
    AiPromptPoint& operator=(AiPromptPoint&& other) noexcept;
    ~AiPromptPoint();
};

} // namespace Vantrel::AI
