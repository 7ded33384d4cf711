#pragma once

#include "ai/runtime/AiTileWindow.h"

#include "vantrel.ai_export.h"

#include <QList>

#include <cstdint>
#include <optional>

namespace Vantrel::AI {

// How raster pixels become the model's RGB image; no window means the whole raster.
struct VANTREL_AI_EXPORT AiSamRasterOptions
{
    std::optional<AiTileWindow> window;
    QList<int> bands;
    QList<double> minimums;
    QList<double> maximums;
    std::int32_t invalidPixelFill = 127;
    double minimumValidFraction = 0.0;

    AiSamRasterOptions();
    AiSamRasterOptions(const AiSamRasterOptions& other);
    AiSamRasterOptions(AiSamRasterOptions&& other) noexcept;
    AiSamRasterOptions& operator=(const AiSamRasterOptions& other);
    AiSamRasterOptions& operator=(AiSamRasterOptions&& other) noexcept;
    ~AiSamRasterOptions();
};

} // namespace Vantrel::AI
