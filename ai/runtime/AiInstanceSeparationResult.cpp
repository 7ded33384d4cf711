#include "ai/runtime/AiInstanceSeparationResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiInstanceSeparationResult::AiInstanceSeparationResult() = default;
AiInstanceSeparationResult::AiInstanceSeparationResult(const AiInstanceSeparationResult&) = default;
AiInstanceSeparationResult::AiInstanceSeparationResult(AiInstanceSeparationResult&&) noexcept = default;
AiInstanceSeparationResult& AiInstanceSeparationResult::operator=(const AiInstanceSeparationResult&) = default;
AiInstanceSeparationResult& AiInstanceSeparationResult::operator=(AiInstanceSeparationResult&&) noexcept = default;
AiInstanceSeparationResult::~AiInstanceSeparationResult() = default;

} // namespace Vantrel::AI
