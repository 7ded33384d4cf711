#pragma once

#include "ai/runtime/AiRasterInferenceProgress.h"
#include "ai/runtime/AiSamGisOptions.h"
#include "ai/runtime/AiSamGisResult.h"
#include "ai/runtime/AiSamTextRequest.h"
#include "ai/runtime/AiSamTextResult.h"
#include "ai/runtime/AiSamTileResult.h"
#include "ai/runtime/AiSamTiledRequest.h"
#include "ai/runtime/AiSamTiledSummary.h"
#include "ai/runtime/AiSessionOptions.h"
#include "ai/runtime/AiTensor.h"
#include "ai/vision/SamEmbeddingCache.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::AI {

// Probability of a logit; throws std::invalid_argument "Nonfinite SAM3 score." for NaN or infinity.
VANTREL_AI_EXPORT double samSigmoid(float logit);

// The decoder's outputs must be the five of the text profile, with 200 queries of 288 x 288
// masks, all Float32. Internal; exported for tests.
VANTREL_AI_EXPORT void checkSamTextDecoderOutputs(const QList<AiTensor>& outputs);

// Text-prompted SAM3 segmentation of raster windows: the three graphs of a verified package,
// its pinned tokenizer and a byte-limited cache of image embeddings keyed by window content.
// segment calls on one session run one at a time. Move-only.
class VANTREL_AI_EXPORT AiSamTextSession
{
public:
    // cacheLimit >= 0 bytes (0 caches nothing); rasterPixelLimit 1..67108864 pixels per window.
    AiSamTextSession(const QString& manifestPath, const AiSessionOptions& options, qint64 cacheLimit,
                     qint64 rasterPixelLimit);
    AiSamTextSession(AiSamTextSession&& other) noexcept;
    AiSamTextSession& operator=(AiSamTextSession&& other) noexcept;
    AiSamTextSession(const AiSamTextSession&) = delete;
    AiSamTextSession& operator=(const AiSamTextSession&) = delete;
    ~AiSamTextSession();

    AiSamTextResult segment(const AiSamTextRequest& request);
    // Segments the window in overlapping tiles of equal size, row by row, handing each tile's
    // result to consumer as soon as it exists. consumer and progress (may be empty) run on the
    // calling thread between tiles; their exceptions end the run.
    AiSamTiledSummary segmentTiled(const AiSamTiledRequest& request,
                                   const std::function<void(const AiSamTileResult&)>& consumer,
                                   const std::function<void(const AiRasterInferenceProgress&)>& progress);
    // segmentTiled into a SAM3 GIS product at options.outputDirectory, published only when the
    // run completed. The two deadlines and cancellation queries combine; the staging is removed
    // on every other outcome.
    AiSamGisResult segmentToGis(const AiSamTiledRequest& request, const AiSamGisOptions& options,
                                std::function<void(const AiRasterInferenceProgress&)> progress);
    // Waits for a running segment, then drops every cached embedding.
    void clearEmbeddingCache();
    QList<qint64> tokenize(const QString& prompt) const;
    // Lower-case hex SHA-256 of the compact manifest JSON.
    QByteArray packageSha256() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Vantrel::AI
