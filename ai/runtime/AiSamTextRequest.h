#pragma once

#include "ai/runtime/AiSamExecutionOptions.h"
#include "ai/runtime/AiSamRasterOptions.h"

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel::AI {

// Text-prompted SAM3 segmentation of one window.
struct VANTREL_AI_EXPORT AiSamTextRequest
{
    QString rasterPath;
    QString text;
    double scoreThreshold = 0.5;
    std::int32_t maximumInstances = 100;
    std::function<bool()> cancellationRequested;
    AiSamRasterOptions rasterOptions;
    AiSamExecutionOptions executionOptions;

    AiSamTextRequest();
    AiSamTextRequest(const AiSamTextRequest& other);
    AiSamTextRequest(AiSamTextRequest&& other) noexcept;
    AiSamTextRequest& operator=(const AiSamTextRequest& other);
    AiSamTextRequest& operator=(AiSamTextRequest&& other) noexcept;
    ~AiSamTextRequest();
};

} // namespace Vantrel::AI
