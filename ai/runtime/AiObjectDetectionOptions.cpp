#include "ai/runtime/AiObjectDetectionOptions.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiObjectDetectionOptions::AiObjectDetectionOptions() = default;
AiObjectDetectionOptions::AiObjectDetectionOptions(const AiObjectDetectionOptions&) = default;
AiObjectDetectionOptions::AiObjectDetectionOptions(AiObjectDetectionOptions&&) noexcept = default;
AiObjectDetectionOptions& AiObjectDetectionOptions::operator=(const AiObjectDetectionOptions&) = default;
AiObjectDetectionOptions& AiObjectDetectionOptions::operator=(AiObjectDetectionOptions&&) noexcept = default;
AiObjectDetectionOptions::~AiObjectDetectionOptions() = default;

} // namespace Vantrel::AI
