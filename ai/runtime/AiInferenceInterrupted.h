#pragma once

#include "vantrel.ai_export.h"

#include <cstdint>
#include <stdexcept>

namespace Vantrel::AI {

enum class AiInferenceStopReason : std::int32_t {
    Cancelled = 0,
    DeadlineExceeded = 1,
};

// Thrown when a run was cancelled or passed its deadline.
class VANTREL_AI_EXPORT AiInferenceInterrupted : public std::runtime_error
{
public:
    explicit AiInferenceInterrupted(AiInferenceStopReason reason);
    ~AiInferenceInterrupted() override;
    const char* what() const noexcept override;

    AiInferenceStopReason reason() const noexcept { return m_reason; }

private:
    AiInferenceStopReason m_reason;
};

} // namespace Vantrel::AI
