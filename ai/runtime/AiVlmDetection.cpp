#include "ai/runtime/AiVlmDetection.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmDetection::AiVlmDetection() = default;
AiVlmDetection::AiVlmDetection(const AiVlmDetection&) = default;
AiVlmDetection::AiVlmDetection(AiVlmDetection&&) noexcept = default;
AiVlmDetection& AiVlmDetection::operator=(const AiVlmDetection&) = default;
AiVlmDetection& AiVlmDetection::operator=(AiVlmDetection&&) noexcept = default;
AiVlmDetection::~AiVlmDetection() = default;

} // namespace Vantrel::AI
