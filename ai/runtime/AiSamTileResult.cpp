#include "ai/runtime/AiSamTileResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamTileResult::AiSamTileResult() = default;
AiSamTileResult::AiSamTileResult(const AiSamTileResult&) = default;
AiSamTileResult::AiSamTileResult(AiSamTileResult&&) noexcept = default;
AiSamTileResult& AiSamTileResult::operator=(const AiSamTileResult&) = default;
AiSamTileResult& AiSamTileResult::operator=(AiSamTileResult&&) noexcept = default;
AiSamTileResult::~AiSamTileResult() = default;

} // namespace Vantrel::AI
