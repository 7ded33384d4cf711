#include "ai/runtime/AiInstanceSeparationOptions.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiInstanceSeparationOptions::AiInstanceSeparationOptions() = default;
AiInstanceSeparationOptions::AiInstanceSeparationOptions(const AiInstanceSeparationOptions&) = default;
AiInstanceSeparationOptions::AiInstanceSeparationOptions(AiInstanceSeparationOptions&&) noexcept = default;
AiInstanceSeparationOptions& AiInstanceSeparationOptions::operator=(const AiInstanceSeparationOptions&) = default;
AiInstanceSeparationOptions& AiInstanceSeparationOptions::operator=(AiInstanceSeparationOptions&&) noexcept = default;
AiInstanceSeparationOptions::~AiInstanceSeparationOptions() = default;

} // namespace Vantrel::AI
