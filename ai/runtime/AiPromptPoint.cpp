#include "ai/runtime/AiPromptPoint.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiPromptPoint::AiPromptPoint() = default;
AiPromptPoint::AiPromptPoint(const AiPromptPoint&) = default;
AiPromptPoint::AiPromptPoint(AiPromptPoint&&) noexcept = default;
AiPromptPoint& AiPromptPoint::operator=(const AiPromptPoint&) = default;
AiPromptPoint& AiPromptPoint::operator=(AiPromptPoint&&) noexcept = default;
AiPromptPoint::~AiPromptPoint() = default;

} // namespace Vantrel::AI
