#include "ai/runtime/AiSamTiledSummary.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamTiledSummary::AiSamTiledSummary() = default;
AiSamTiledSummary::AiSamTiledSummary(const AiSamTiledSummary&) = default;
AiSamTiledSummary::AiSamTiledSummary(AiSamTiledSummary&&) noexcept = default;
AiSamTiledSummary& AiSamTiledSummary::operator=(const AiSamTiledSummary&) = default;
AiSamTiledSummary& AiSamTiledSummary::operator=(AiSamTiledSummary&&) noexcept = default;
AiSamTiledSummary::~AiSamTiledSummary() = default;

} // namespace Vantrel::AI
