#pragma once

#include "ai/runtime/AiPromptBox.h"
#include "ai/runtime/AiPromptPoint.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel::AI {

// Prompt segmentation of one raster by clicks, boxes or text.
struct VANTREL_AI_EXPORT AiPromptSegmentationRequest
{
    QString rasterPath;
    QString modelId = QStringLiteral("vantrel-sam-style-baseline");
    QString modelVersion = QStringLiteral("1.0.0");
    QString modelSha256;
    QList<AiPromptPoint> points;
    QList<AiPromptBox> boxes;
    QString textPrompt;
    std::int32_t clickRadius = 12;
    double threshold = 0.5;
    std::function<bool()> cancellationRequested;

    AiPromptSegmentationRequest();
    AiPromptSegmentationRequest(const AiPromptSegmentationRequest& other);
    AiPromptSegmentationRequest(AiPromptSegmentationRequest&& other) noexcept;
    AiPromptSegmentationRequest& operator=(const AiPromptSegmentationRequest& other);
    AiPromptSegmentationRequest& operator=(AiPromptSegmentationRequest&& other) noexcept;
    ~AiPromptSegmentationRequest();
};

} // namespace Vantrel::AI
