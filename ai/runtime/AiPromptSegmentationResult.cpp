#include "ai/runtime/AiPromptSegmentationResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiPromptSegmentationResult::AiPromptSegmentationResult() = default;
AiPromptSegmentationResult::AiPromptSegmentationResult(const AiPromptSegmentationResult&) = default;
AiPromptSegmentationResult::AiPromptSegmentationResult(AiPromptSegmentationResult&&) noexcept = default;
AiPromptSegmentationResult& AiPromptSegmentationResult::operator=(const AiPromptSegmentationResult&) = default;
AiPromptSegmentationResult& AiPromptSegmentationResult::operator=(AiPromptSegmentationResult&&) noexcept = default;
AiPromptSegmentationResult::~AiPromptSegmentationResult() = default;

} // namespace Vantrel::AI
