#include "ai/runtime/AiRasterObjectDetectionRequest.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiRasterObjectDetectionRequest::AiRasterObjectDetectionRequest() = default;
AiRasterObjectDetectionRequest::AiRasterObjectDetectionRequest(const AiRasterObjectDetectionRequest&) = default;
AiRasterObjectDetectionRequest::AiRasterObjectDetectionRequest(AiRasterObjectDetectionRequest&&) noexcept = default;
AiRasterObjectDetectionRequest& AiRasterObjectDetectionRequest::operator=(const AiRasterObjectDetectionRequest&) = default;
AiRasterObjectDetectionRequest& AiRasterObjectDetectionRequest::operator=(AiRasterObjectDetectionRequest&&) noexcept = default;
AiRasterObjectDetectionRequest::~AiRasterObjectDetectionRequest() = default;

} // namespace Vantrel::AI
