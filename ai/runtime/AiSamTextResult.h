#pragma once

#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiSamTextInstance.h"
#include "ai/runtime/AiTileWindow.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// The result of one window of the text session.
struct VANTREL_AI_EXPORT AiSamTextResult
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t maskWidth = 288;
    std::int32_t maskHeight = 288;
    QList<double> geoTransform;
    QString projectionWkt;
    QList<AiSamTextInstance> instances;
    std::int32_t candidateCount = 0;
    double presenceScore = 0;
    AiExecutionProvider provider = AiExecutionProvider::CPU;
    std::int64_t elapsedMilliseconds = 0;
    bool embeddingCacheHit = false;
    QString embeddingCacheKey;
    AiTileWindow window;
    QByteArray validityMask;
    std::int64_t validPixels = 0;
    std::int64_t hostBufferBytes = 0;
    bool skipped = false;
    std::int64_t visionEncoderMilliseconds = 0;
    std::int64_t textEncoderMilliseconds = 0;
    std::int64_t decoderMilliseconds = 0;

    AiSamTextResult();
    AiSamTextResult(const AiSamTextResult& other);
    AiSamTextResult(AiSamTextResult&& other) noexcept;
    AiSamTextResult& operator=(const AiSamTextResult& other);
    AiSamTextResult& operator=(AiSamTextResult&& other) noexcept;
    ~AiSamTextResult();
};

} // namespace Vantrel::AI
