#pragma once

#include "ai/runtime/AiRasterInferenceResult.h"
#include "ai/runtime/AiTileWindow.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// The selected tracker mask as a one-band Int32 raster (raster fields first), then the
// decoder's answers for the window.
struct VANTREL_AI_EXPORT AiSamTrackerResult : AiRasterInferenceResult
{
    QList<double> maskQualities;
    double objectScore = 0;
    std::int32_t selectedMask = -1;
    bool embeddingCacheHit = false;
    QString embeddingCacheKey;
    AiTileWindow window;
    QByteArray validityMask;
    std::int64_t hostBufferBytes = 0;

    AiSamTrackerResult();
    AiSamTrackerResult(const AiSamTrackerResult& other);
    AiSamTrackerResult(AiSamTrackerResult&& other) noexcept;
    AiSamTrackerResult& operator=(const AiSamTrackerResult& other);
    AiSamTrackerResult& operator=(AiSamTrackerResult&& other) noexcept;
    ~AiSamTrackerResult();
};

} // namespace Vantrel::AI
