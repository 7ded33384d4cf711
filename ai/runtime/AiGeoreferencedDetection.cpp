#include "ai/runtime/AiGeoreferencedDetection.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiGeoreferencedDetection::AiGeoreferencedDetection() = default;
AiGeoreferencedDetection::AiGeoreferencedDetection(const AiGeoreferencedDetection&) = default;
AiGeoreferencedDetection::AiGeoreferencedDetection(AiGeoreferencedDetection&&) noexcept = default;
AiGeoreferencedDetection& AiGeoreferencedDetection::operator=(const AiGeoreferencedDetection&) = default;
AiGeoreferencedDetection& AiGeoreferencedDetection::operator=(AiGeoreferencedDetection&&) noexcept = default;
AiGeoreferencedDetection::~AiGeoreferencedDetection() = default;

} // namespace Vantrel::AI
