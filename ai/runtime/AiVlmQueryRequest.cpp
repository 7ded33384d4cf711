#include "ai/runtime/AiVlmQueryRequest.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmQueryRequest::AiVlmQueryRequest() = default;
AiVlmQueryRequest::AiVlmQueryRequest(const AiVlmQueryRequest&) = default;
AiVlmQueryRequest::AiVlmQueryRequest(AiVlmQueryRequest&&) noexcept = default;
AiVlmQueryRequest& AiVlmQueryRequest::operator=(const AiVlmQueryRequest&) = default;
AiVlmQueryRequest& AiVlmQueryRequest::operator=(AiVlmQueryRequest&&) noexcept = default;
AiVlmQueryRequest::~AiVlmQueryRequest() = default;

} // namespace Vantrel::AI
