#include "ai/runtime/AiSamTiledRequest.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamTiledRequest::AiSamTiledRequest() = default;
AiSamTiledRequest::AiSamTiledRequest(const AiSamTiledRequest&) = default;
AiSamTiledRequest::AiSamTiledRequest(AiSamTiledRequest&&) noexcept = default;
AiSamTiledRequest& AiSamTiledRequest::operator=(const AiSamTiledRequest&) = default;
AiSamTiledRequest& AiSamTiledRequest::operator=(AiSamTiledRequest&&) noexcept = default;
AiSamTiledRequest::~AiSamTiledRequest() = default;

} // namespace Vantrel::AI
