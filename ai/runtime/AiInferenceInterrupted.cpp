#include "ai/runtime/AiInferenceInterrupted.h"

namespace Vantrel::AI {

namespace {

const char* messageFor(AiInferenceStopReason reason)
{
    return reason == AiInferenceStopReason::Cancelled ? "AI inference cancelled." : "AI inference deadline exceeded.";
}

} // namespace

AiInferenceInterrupted::AiInferenceInterrupted(AiInferenceStopReason reason)
    : std::runtime_error(messageFor(reason))
    , m_reason(reason)
{
}

AiInferenceInterrupted::~AiInferenceInterrupted() = default;

const char* AiInferenceInterrupted::what() const noexcept
{
    return std::runtime_error::what();
}

} // namespace Vantrel::AI
