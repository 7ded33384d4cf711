#pragma once

#include "vantrel.ai_export.h"

namespace Vantrel::AI {

// A box prompt in raster pixels.
struct VANTREL_AI_EXPORT AiPromptBox
{
    double minimumX = 0;
    double minimumY = 0;
    double maximumX = 0;
    double maximumY = 0;

    AiPromptBox();
    AiPromptBox(const AiPromptBox& other);
    AiPromptBox(AiPromptBox&& other) noexcept;
    AiPromptBox& operator=(const AiPromptBox& other);
    AiPromptBox& operator=(AiPromptBox&& other) noexcept;
    ~AiPromptBox();
};

} // namespace Vantrel::AI
