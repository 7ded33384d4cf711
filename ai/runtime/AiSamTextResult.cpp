#include "ai/runtime/AiSamTextResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamTextResult::AiSamTextResult() = default;
AiSamTextResult::AiSamTextResult(const AiSamTextResult&) = default;
AiSamTextResult::AiSamTextResult(AiSamTextResult&&) noexcept = default;
AiSamTextResult& AiSamTextResult::operator=(const AiSamTextResult&) = default;
AiSamTextResult& AiSamTextResult::operator=(AiSamTextResult&&) noexcept = default;
AiSamTextResult::~AiSamTextResult() = default;

} // namespace Vantrel::AI
