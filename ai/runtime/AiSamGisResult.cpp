#include "ai/runtime/AiSamGisResult.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamGisResult::AiSamGisResult() = default;
AiSamGisResult::AiSamGisResult(const AiSamGisResult&) = default;
AiSamGisResult::AiSamGisResult(AiSamGisResult&&) noexcept = default;
AiSamGisResult& AiSamGisResult::operator=(const AiSamGisResult&) = default;
AiSamGisResult& AiSamGisResult::operator=(AiSamGisResult&&) noexcept = default;
AiSamGisResult::~AiSamGisResult() = default;

} // namespace Vantrel::AI
