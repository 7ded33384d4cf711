#pragma once

#include "ai/runtime/AiSamTextResult.h"
#include "ai/runtime/AiTileWindow.h"

#include "vantrel.ai_export.h"

namespace Vantrel::AI {

// One tile of a tiled run and its window result.
struct VANTREL_AI_EXPORT AiSamTileResult
{
    AiTileWindow window;
    AiSamTextResult result;

    AiSamTileResult();
    AiSamTileResult(const AiSamTileResult& other);
    AiSamTileResult(AiSamTileResult&& other) noexcept;
    AiSamTileResult& operator=(const AiSamTileResult& other);
    AiSamTileResult& operator=(AiSamTileResult&& other) noexcept;
    ~AiSamTileResult();
};

} // namespace Vantrel::AI
