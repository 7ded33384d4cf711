#include "ai/runtime/AiRasterObjectDetectionResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiRasterObjectDetectionResult::AiRasterObjectDetectionResult() = default;
AiRasterObjectDetectionResult::AiRasterObjectDetectionResult(const AiRasterObjectDetectionResult&) = default;
AiRasterObjectDetectionResult::AiRasterObjectDetectionResult(AiRasterObjectDetectionResult&&) noexcept = default;
AiRasterObjectDetectionResult& AiRasterObjectDetectionResult::operator=(const AiRasterObjectDetectionResult&) = default;
AiRasterObjectDetectionResult& AiRasterObjectDetectionResult::operator=(AiRasterObjectDetectionResult&&) noexcept = default;
AiRasterObjectDetectionResult::~AiRasterObjectDetectionResult() = default;

} // namespace Vantrel::AI
