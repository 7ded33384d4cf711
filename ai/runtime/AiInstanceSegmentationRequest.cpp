#include "ai/runtime/AiInstanceSegmentationRequest.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiInstanceSegmentationRequest::AiInstanceSegmentationRequest() = default;
AiInstanceSegmentationRequest::AiInstanceSegmentationRequest(const AiInstanceSegmentationRequest&) = default;
AiInstanceSegmentationRequest::AiInstanceSegmentationRequest(AiInstanceSegmentationRequest&&) noexcept = default;
AiInstanceSegmentationRequest& AiInstanceSegmentationRequest::operator=(const AiInstanceSegmentationRequest&) = default;
AiInstanceSegmentationRequest& AiInstanceSegmentationRequest::operator=(AiInstanceSegmentationRequest&&) noexcept = default;
AiInstanceSegmentationRequest::~AiInstanceSegmentationRequest() = default;

} // namespace Vantrel::AI
