#include "ai/runtime/AiSamTrackerRequest.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamTrackerRequest::AiSamTrackerRequest() = default;
AiSamTrackerRequest::AiSamTrackerRequest(const AiSamTrackerRequest&) = default;
AiSamTrackerRequest::AiSamTrackerRequest(AiSamTrackerRequest&&) noexcept = default;
AiSamTrackerRequest& AiSamTrackerRequest::operator=(const AiSamTrackerRequest&) = default;
AiSamTrackerRequest& AiSamTrackerRequest::operator=(AiSamTrackerRequest&&) noexcept = default;
AiSamTrackerRequest::~AiSamTrackerRequest() = default;

} // namespace Vantrel::AI
