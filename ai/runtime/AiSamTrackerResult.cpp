#include "ai/runtime/AiSamTrackerResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamTrackerResult::AiSamTrackerResult() = default;
AiSamTrackerResult::AiSamTrackerResult(const AiSamTrackerResult&) = default;
AiSamTrackerResult::AiSamTrackerResult(AiSamTrackerResult&&) noexcept = default;
AiSamTrackerResult& AiSamTrackerResult::operator=(const AiSamTrackerResult&) = default;
AiSamTrackerResult& AiSamTrackerResult::operator=(AiSamTrackerResult&&) noexcept = default;
AiSamTrackerResult::~AiSamTrackerResult() = default;

} // namespace Vantrel::AI
