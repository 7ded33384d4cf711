#include "ai/runtime/AiObjectDetectionResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiObjectDetectionResult::AiObjectDetectionResult() = default;
AiObjectDetectionResult::AiObjectDetectionResult(const AiObjectDetectionResult&) = default;
AiObjectDetectionResult::AiObjectDetectionResult(AiObjectDetectionResult&&) noexcept = default;
AiObjectDetectionResult& AiObjectDetectionResult::operator=(const AiObjectDetectionResult&) = default;
AiObjectDetectionResult& AiObjectDetectionResult::operator=(AiObjectDetectionResult&&) noexcept = default;
AiObjectDetectionResult::~AiObjectDetectionResult() = default;

} // namespace Vantrel::AI
