#include "ai/runtime/AiSamTextInstance.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamTextInstance::AiSamTextInstance() = default;
AiSamTextInstance::AiSamTextInstance(const AiSamTextInstance&) = default;
AiSamTextInstance::AiSamTextInstance(AiSamTextInstance&&) noexcept = default;
AiSamTextInstance& AiSamTextInstance::operator=(const AiSamTextInstance&) = default;
AiSamTextInstance& AiSamTextInstance::operator=(AiSamTextInstance&&) noexcept = default;
AiSamTextInstance::~AiSamTextInstance() = default;

} // namespace Vantrel::AI
