#pragma once

#include "ai/runtime/AiRasterInferenceResult.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

namespace Vantrel::AI {

// The mask raster and its provenance (raster fields first), then how it was made.
struct VANTREL_AI_EXPORT AiPromptSegmentationResult : AiRasterInferenceResult
{
    double confidence = 0;
    QString embeddingCacheKey;
    bool embeddingCacheHit = false;
    QList<QString> appliedPrompts;
    QList<QString> warnings;

    AiPromptSegmentationResult();
    AiPromptSegmentationResult(const AiPromptSegmentationResult& other);
    AiPromptSegmentationResult(AiPromptSegmentationResult&& other) noexcept;
    AiPromptSegmentationResult& operator=(const AiPromptSegmentationResult& other);
    AiPromptSegmentationResult& operator=(AiPromptSegmentationResult&& other) noexcept;
    ~AiPromptSegmentationResult();
};

} // namespace Vantrel::AI
