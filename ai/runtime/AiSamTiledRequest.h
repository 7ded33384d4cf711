#pragma once

#include "ai/runtime/AiSamTextRequest.h"

#include "vantrel.ai_export.h"

#include <cstdint>

namespace Vantrel::AI {

// A text request run tile by tile over the raster, with its work limits.
struct VANTREL_AI_EXPORT AiSamTiledRequest : AiSamTextRequest
{
    std::int32_t tileWidth = 1024;
    std::int32_t tileHeight = 1024;
    std::int32_t overlapX = 128;
    std::int32_t overlapY = 128;
    std::int64_t maximumTiles = 4096;
    std::int64_t maximumObservations = 100000;

    AiSamTiledRequest();
    AiSamTiledRequest(const AiSamTiledRequest& other);
    AiSamTiledRequest(AiSamTiledRequest&& other) noexcept;
    AiSamTiledRequest& operator=(const AiSamTiledRequest& other);
    AiSamTiledRequest& operator=(AiSamTiledRequest&& other) noexcept;
    ~AiSamTiledRequest();
};

} // namespace Vantrel::AI
