#pragma once

#include "vantrel.ai_export.h"

#include <cstdint>

namespace Vantrel::AI {

// Thresholds for splitting a foreground probability raster into instances.
struct VANTREL_AI_EXPORT AiInstanceSeparationOptions
{
    double foregroundThreshold = 0.5;
    double boundaryThreshold = 0.5;
    double seedThreshold = 0.0;
    std::int32_t minimumRegionPixels = 1;
    std::int32_t connectivity = 8;

    AiInstanceSeparationOptions();
    AiInstanceSeparationOptions(const AiInstanceSeparationOptions& other);
    AiInstanceSeparationOptions(AiInstanceSeparationOptions&& other) noexcept;
    AiInstanceSeparationOptions& operator=(const AiInstanceSeparationOptions& other);
    AiInstanceSeparationOptions& operator=(AiInstanceSeparationOptions&& other) noexcept;
    ~AiInstanceSeparationOptions();
};

} // namespace Vantrel::AI
