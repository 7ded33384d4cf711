#include "ai/runtime/AiInstanceSegmentationResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiInstanceSegmentationResult::AiInstanceSegmentationResult() = default;
AiInstanceSegmentationResult::AiInstanceSegmentationResult(const AiInstanceSegmentationResult&) = default;
AiInstanceSegmentationResult::AiInstanceSegmentationResult(AiInstanceSegmentationResult&&) noexcept = default;
AiInstanceSegmentationResult& AiInstanceSegmentationResult::operator=(const AiInstanceSegmentationResult&) = default;
AiInstanceSegmentationResult& AiInstanceSegmentationResult::operator=(AiInstanceSegmentationResult&&) noexcept = default;
AiInstanceSegmentationResult::~AiInstanceSegmentationResult() = default;

} // namespace Vantrel::AI
