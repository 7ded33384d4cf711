#include "ai/runtime/AiVlmEvaluationReport.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmEvaluationReport::AiVlmEvaluationReport() = default;
AiVlmEvaluationReport::AiVlmEvaluationReport(const AiVlmEvaluationReport&) = default;
AiVlmEvaluationReport::AiVlmEvaluationReport(AiVlmEvaluationReport&&) noexcept = default;
AiVlmEvaluationReport& AiVlmEvaluationReport::operator=(const AiVlmEvaluationReport&) = default;
AiVlmEvaluationReport& AiVlmEvaluationReport::operator=(AiVlmEvaluationReport&&) noexcept = default;
AiVlmEvaluationReport::~AiVlmEvaluationReport() = default;

} // namespace Vantrel::AI
