#pragma once

#include "ai/runtime/AiDetection.h"
#include "ai/runtime/AiExecutionProvider.h"

#include "vantrel.ai_export.h"

#include <QList>

#include <cstdint>

namespace Vantrel::AI {

// The detections of one model run, in model image pixels.
struct VANTREL_AI_EXPORT AiObjectDetectionResult
{
    QList<AiDetection> detections;
    AiExecutionProvider provider = AiExecutionProvider::CPU;
    std::int64_t elapsedMilliseconds = 0;

    AiObjectDetectionResult();
    AiObjectDetectionResult(const AiObjectDetectionResult& other);
    AiObjectDetectionResult(AiObjectDetectionResult&& other) noexcept;
    AiObjectDetectionResult& operator=(const AiObjectDetectionResult& other);
    AiObjectDetectionResult& operator=(AiObjectDetectionResult&& other) noexcept;
    ~AiObjectDetectionResult();
};

} // namespace Vantrel::AI
