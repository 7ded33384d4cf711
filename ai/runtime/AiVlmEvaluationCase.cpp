#include "ai/runtime/AiVlmEvaluationCase.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmEvaluationCase::AiVlmEvaluationCase() = default;
AiVlmEvaluationCase::AiVlmEvaluationCase(const AiVlmEvaluationCase&) = default;
AiVlmEvaluationCase::AiVlmEvaluationCase(AiVlmEvaluationCase&&) noexcept = default;
AiVlmEvaluationCase& AiVlmEvaluationCase::operator=(const AiVlmEvaluationCase&) = default;
AiVlmEvaluationCase& AiVlmEvaluationCase::operator=(AiVlmEvaluationCase&&) noexcept = default;
AiVlmEvaluationCase::~AiVlmEvaluationCase() = default;

} // namespace Vantrel::AI
