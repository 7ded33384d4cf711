#pragma once

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// One progress report of a raster detection run.
struct VANTREL_AI_EXPORT AiRasterObjectDetectionProgress
{
    std::int32_t percent = 0;
    QString message;

    AiRasterObjectDetectionProgress();
    AiRasterObjectDetectionProgress(const AiRasterObjectDetectionProgress& other);
    AiRasterObjectDetectionProgress(AiRasterObjectDetectionProgress&& other) noexcept;
    AiRasterObjectDetectionProgress& operator=(const AiRasterObjectDetectionProgress& other);
    AiRasterObjectDetectionProgress& operator=(AiRasterObjectDetectionProgress&& other) noexcept;
    ~AiRasterObjectDetectionProgress();
};

} // namespace Vantrel::AI
