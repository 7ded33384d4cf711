#include "ai/runtime/AiVlmQueryResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmQueryResult::AiVlmQueryResult() = default;
AiVlmQueryResult::AiVlmQueryResult(const AiVlmQueryResult&) = default;
AiVlmQueryResult::AiVlmQueryResult(AiVlmQueryResult&&) noexcept = default;
AiVlmQueryResult& AiVlmQueryResult::operator=(const AiVlmQueryResult&) = default;
AiVlmQueryResult& AiVlmQueryResult::operator=(AiVlmQueryResult&&) noexcept = default;
AiVlmQueryResult::~AiVlmQueryResult() = default;

} // namespace Vantrel::AI
