#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// How a detection model's output tensors are decoded; keys equal the field names.
struct VANTREL_AI_EXPORT AiObjectDetectionOptions
{
    QString boxFormat = QStringLiteral("xyxy");
    double scoreThreshold = 0.25;
    double nmsThreshold = 0.45;
    std::int32_t maximumDetections = 300;
    bool normalizedCoordinates = false;
    bool classAgnosticNms = false;
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;

    AiObjectDetectionOptions();
    AiObjectDetectionOptions(const AiObjectDetectionOptions& other);
    AiObjectDetectionOptions(AiObjectDetectionOptions&& other) noexcept;
    AiObjectDetectionOptions& operator=(const AiObjectDetectionOptions& other);
    AiObjectDetectionOptions& operator=(AiObjectDetectionOptions&& other) noexcept;
    ~AiObjectDetectionOptions();
};

} // namespace Vantrel::AI
