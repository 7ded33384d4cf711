#pragma once

#include "ai/runtime/AiVlmQueryRequest.h"

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// A catalog query with the answers its first result must give; empty or negative
// expectations are not checked.
struct VANTREL_AI_EXPORT AiVlmEvaluationCase : AiVlmQueryRequest
{
    QString expectedItemId;
    QString expectedAnswer;
    std::int32_t expectedDetectionCount = -1;

    AiVlmEvaluationCase();
    AiVlmEvaluationCase(const AiVlmEvaluationCase& other);
    AiVlmEvaluationCase(AiVlmEvaluationCase&& other) noexcept;
    AiVlmEvaluationCase& operator=(const AiVlmEvaluationCase& other);
    AiVlmEvaluationCase& operator=(AiVlmEvaluationCase&& other) noexcept;
    ~AiVlmEvaluationCase();
};

} // namespace Vantrel::AI
