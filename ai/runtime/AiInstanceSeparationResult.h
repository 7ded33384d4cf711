#pragma once

#include "ai/runtime/AiTensor.h"

#include "vantrel.ai_export.h"

#include <cstdint>

namespace Vantrel::AI {

// The Int32 instance label raster and its instance count.
struct VANTREL_AI_EXPORT AiInstanceSeparationResult
{
    AiTensor labels;
    std::int64_t instanceCount = 0;

    AiInstanceSeparationResult();
    AiInstanceSeparationResult(const AiInstanceSeparationResult& other);
    AiInstanceSeparationResult(AiInstanceSeparationResult&& other) noexcept;
    AiInstanceSeparationResult& operator=(const AiInstanceSeparationResult& other);
    AiInstanceSeparationResult& operator=(AiInstanceSeparationResult&& other) noexcept;
    ~AiInstanceSeparationResult();
};

} // namespace Vantrel::AI
