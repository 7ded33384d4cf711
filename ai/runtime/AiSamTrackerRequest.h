#pragma once

#include "ai/runtime/AiPromptBox.h"
#include "ai/runtime/AiPromptPoint.h"
#include "ai/runtime/AiSamExecutionOptions.h"
#include "ai/runtime/AiSamRasterOptions.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Vantrel::AI {

// Point/box-prompted SAM3 segmentation.
struct VANTREL_AI_EXPORT AiSamTrackerRequest
{
    QString rasterPath;
    QList<AiPromptPoint> points;
    std::optional<AiPromptBox> box;
    bool sourceCrsCoordinates = false;
    std::function<bool()> cancellationRequested;
    AiSamRasterOptions rasterOptions;
    AiSamExecutionOptions executionOptions;

    AiSamTrackerRequest();
    AiSamTrackerRequest(const AiSamTrackerRequest& other);
    AiSamTrackerRequest(AiSamTrackerRequest&& other) noexcept;
    AiSamTrackerRequest& operator=(const AiSamTrackerRequest& other);
    AiSamTrackerRequest& operator=(AiSamTrackerRequest&& other) noexcept;
    ~AiSamTrackerRequest();
};

} // namespace Vantrel::AI
