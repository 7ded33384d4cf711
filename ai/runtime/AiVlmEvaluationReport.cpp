#include "ai/runtime/AiVlmEvaluationReport.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmEvaluationReport::AiVlmEvaluationReport() = default;
AiVlmEvaluationReport::AiVlmEvaluationReport(const AiVlmEvaluationReport&) = default;
AiVlmEvaluationReport::AiVlmEvaluationReport(AiVlmEvaluationReport&&) noexcept = default;
AiVlmEvaluationReport& AiVlmEvaluationReport::operator=(const AiVlmEvaluationReport&) = default;
AiVlmEvaluationReport& AiVlmEvaluationReport::operator=(AiVlmEvaluationReport&&) noexcept = default;
AiVlmEvaluationReport::~AiVlmEvaluationReport() = default;

QJsonObject AiVlmEvaluationReport::toJson() const
{
    return QJsonObject{{QStringLiteral("caseCount"), caseCount},
                       {QStringLiteral("passedCount"), passedCount},
                       {QStringLiteral("accuracy"), accuracy},
                       {QStringLiteral("elapsedMilliseconds"), static_cast<qint64>(elapsedMilliseconds)}};
}

} // namespace Vantrel::AI
