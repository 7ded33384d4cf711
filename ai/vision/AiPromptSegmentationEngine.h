#pragma once

#include "ai/runtime/AiPromptSegmentationRequest.h"
#include "ai/runtime/AiPromptSegmentationResult.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel::AI {

// Masks from clicks, boxes and keyword rules on a raster, without a model. The raster's
// scaled bands are kept in a small process-wide cache, so repeated prompts on one raster
// read it once.
class VANTREL_AI_EXPORT AiPromptSegmentationEngine
{
public:
    // Up to four bands of one raster, each scaled to [0, 1], row-major.
    struct Embedding
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        QList<QList<float>> bands;
        QList<double> geoTransform; // six values or empty
        QString projectionWkt;
    };

    AiPromptSegmentationEngine() = delete;

    // Throws std::invalid_argument for bad prompts and std::runtime_error for raster
    // failures and cancellation.
    static AiPromptSegmentationResult segment(const AiPromptSegmentationRequest& request);

    static void clearEmbeddingCache();
    static int embeddingCacheSize();

    // SHA-256 (lower-case hex) of "path|size|mtime ms|model sha256|model id".
    static QString embeddingCacheKey(const AiPromptSegmentationRequest& request);
    // Reads and scales the bands; caches nothing.
    static std::shared_ptr<const Embedding> buildEmbedding(const QString& rasterPath);
};

} // namespace Vantrel::AI
