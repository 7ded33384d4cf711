#include "ai/runtime/AiSamTextRequest.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamTextRequest::AiSamTextRequest() = default;
AiSamTextRequest::AiSamTextRequest(const AiSamTextRequest&) = default;
AiSamTextRequest::AiSamTextRequest(AiSamTextRequest&&) noexcept = default;
AiSamTextRequest& AiSamTextRequest::operator=(const AiSamTextRequest&) = default;
AiSamTextRequest& AiSamTextRequest::operator=(AiSamTextRequest&&) noexcept = default;
AiSamTextRequest::~AiSamTextRequest() = default;

} // namespace Vantrel::AI
