#include "ai/runtime/AiDetection.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiDetection::AiDetection() = default;
AiDetection::AiDetection(const AiDetection&) = default;
AiDetection::AiDetection(AiDetection&&) noexcept = default;
AiDetection& AiDetection::operator=(const AiDetection&) = default;
AiDetection& AiDetection::operator=(AiDetection&&) noexcept = default;
AiDetection::~AiDetection() = default;

} // namespace Vantrel::AI
