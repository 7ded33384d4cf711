#pragma once

#include "ai/runtime/AiVlmGeoExtent.h"

#include "vantrel.ai_export.h"

#include <QString>

namespace Vantrel::AI {

// A precomputed detection of a catalog item.
struct VANTREL_AI_EXPORT AiVlmDetection
{
    QString label;
    double confidence = 0;
    AiVlmGeoExtent extent;

    AiVlmDetection();
    AiVlmDetection(const AiVlmDetection& other);
    AiVlmDetection(AiVlmDetection&& other) noexcept;
    AiVlmDetection& operator=(const AiVlmDetection& other);
    AiVlmDetection& operator=(AiVlmDetection&& other) noexcept;
    ~AiVlmDetection();
};

} // namespace Vantrel::AI
