#include "ai/runtime/AiSamExecutionOptions.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamExecutionOptions::AiSamExecutionOptions() = default;
AiSamExecutionOptions::AiSamExecutionOptions(const AiSamExecutionOptions&) = default;
AiSamExecutionOptions::AiSamExecutionOptions(AiSamExecutionOptions&&) noexcept = default;
AiSamExecutionOptions& AiSamExecutionOptions::operator=(const AiSamExecutionOptions&) = default;
AiSamExecutionOptions& AiSamExecutionOptions::operator=(AiSamExecutionOptions&&) noexcept = default;
AiSamExecutionOptions::~AiSamExecutionOptions() = default;

} // namespace Vantrel::AI
