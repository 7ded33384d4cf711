#pragma once

#include "vantrel.ai_export.h"

#include <cstdint>

namespace Vantrel::AI {

// The outcome of a tiled run.
struct VANTREL_AI_EXPORT AiSamTiledSummary
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t plannedTiles = 0;
    std::int64_t processedTiles = 0;
    std::int64_t skippedTiles = 0;
    std::int64_t observations = 0;
    std::int64_t elapsedMilliseconds = 0;
    std::int64_t peakHostBufferBytes = 0;
    bool completed = false;
    bool cancelled = false;
    bool deadlineExceeded = false;
    bool observationLimitReached = false;

    AiSamTiledSummary();
    AiSamTiledSummary(const AiSamTiledSummary& other);
    AiSamTiledSummary(AiSamTiledSummary&& other) noexcept;
    AiSamTiledSummary& operator=(const AiSamTiledSummary& other);
    AiSamTiledSummary& operator=(AiSamTiledSummary&& other) noexcept;
    ~AiSamTiledSummary();
};

} // namespace Vantrel::AI
