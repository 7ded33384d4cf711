#pragma once

#include "ai/runtime/AiDecodedRasterOutput.h"
#include "ai/runtime/AiRasterInferenceResult.h"

#include "vantrel.ai_export.h"

#include <QList>

#include <cstdint>

namespace Vantrel::AI {

// The instance label raster (raster fields first), then the instance count and the
// decoded heads it was separated from.
struct VANTREL_AI_EXPORT AiInstanceSegmentationResult : AiRasterInferenceResult
{
    std::int32_t instanceCount = 0;
    QList<AiDecodedRasterOutput> decodedOutputs;

    AiInstanceSegmentationResult();
    AiInstanceSegmentationResult(const AiInstanceSegmentationResult& other);
    AiInstanceSegmentationResult(AiInstanceSegmentationResult&& other) noexcept;
    AiInstanceSegmentationResult& operator=(const AiInstanceSegmentationResult& other);
    AiInstanceSegmentationResult& operator=(AiInstanceSegmentationResult&& other) noexcept;
    ~AiInstanceSegmentationResult();
};

} // namespace Vantrel::AI
