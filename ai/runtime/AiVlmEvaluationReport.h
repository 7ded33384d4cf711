#pragma once

#include "vantrel.ai_export.h"

#include <QJsonObject>

#include <cstdint>

namespace Vantrel::AI {

// The outcome of evaluating a list of cases.
struct VANTREL_AI_EXPORT AiVlmEvaluationReport
{
    std::int32_t caseCount = 0;
    std::int32_t passedCount = 0;
    double accuracy = 0;
    std::int64_t elapsedMilliseconds = 0;

    AiVlmEvaluationReport();
    AiVlmEvaluationReport(const AiVlmEvaluationReport& other);
    AiVlmEvaluationReport(AiVlmEvaluationReport&& other) noexcept;
    AiVlmEvaluationReport& operator=(const AiVlmEvaluationReport& other);
    AiVlmEvaluationReport& operator=(AiVlmEvaluationReport&& other) noexcept;
    ~AiVlmEvaluationReport();

    // {"caseCount", "passedCount", "accuracy", "elapsedMilliseconds"}
    QJsonObject toJson() const;
};

} // namespace Vantrel::AI
