#pragma once

#include "ai/runtime/AiSamTiledSummary.h"

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// The written SAM3 GIS product.
struct VANTREL_AI_EXPORT AiSamGisResult
{
    QString outputDirectory;
    QString rasterPath;
    QString vectorPath;
    QString manifestPath;
    std::int64_t instances = 0;
    std::int64_t observations = 0;
    std::int64_t mergedObservations = 0;
    std::int64_t foregroundPixels = 0;
    std::int64_t elapsedMilliseconds = 0;
    bool published = false;
    bool cancelled = false;
    bool deadlineExceeded = false;
    AiSamTiledSummary summary;

    AiSamGisResult();
    AiSamGisResult(const AiSamGisResult& other);
    AiSamGisResult(AiSamGisResult&& other) noexcept;
    AiSamGisResult& operator=(const AiSamGisResult& other);
    AiSamGisResult& operator=(AiSamGisResult&& other) noexcept;
    ~AiSamGisResult();
};

} // namespace Vantrel::AI
