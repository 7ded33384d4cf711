#include "ai/runtime/AiPromptSegmentationRequest.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiPromptSegmentationRequest::AiPromptSegmentationRequest() = default;
AiPromptSegmentationRequest::AiPromptSegmentationRequest(const AiPromptSegmentationRequest&) = default;
AiPromptSegmentationRequest::AiPromptSegmentationRequest(AiPromptSegmentationRequest&&) noexcept = default;
AiPromptSegmentationRequest& AiPromptSegmentationRequest::operator=(const AiPromptSegmentationRequest&) = default;
AiPromptSegmentationRequest& AiPromptSegmentationRequest::operator=(AiPromptSegmentationRequest&&) noexcept = default;
AiPromptSegmentationRequest::~AiPromptSegmentationRequest() = default;

} // namespace Vantrel::AI
