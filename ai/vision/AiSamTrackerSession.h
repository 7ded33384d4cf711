#pragma once

#include "ai/runtime/AiSamGisOptions.h"
#include "ai/runtime/AiSamGisResult.h"
#include "ai/runtime/AiSamTrackerRequest.h"
#include "ai/runtime/AiSamTrackerResult.h"
#include "ai/runtime/AiSessionOptions.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel::AI {

// Resamples one 288 x 288 mask of logits to a width x height window, bilinearly at pixel
// centres: 1 where the interpolated logit is above zero on a valid pixel, else 0. Returns
// width x height Int32 values. The check (may be empty) runs before every 64th row.
// Internal; exported for tests.
VANTREL_AI_EXPORT QByteArray samTrackerResampleMask(const float* logits, int width, int height,
                                                    const QByteArray& validity, const std::function<void()>& check);

// Point- and box-prompted SAM3 ("tracker") segmentation of raster windows: the tracker
// profile's image encoder and prompt decoder, with a byte-limited cache of image embeddings
// keyed by window content, so that further clicks on one window run only the decoder.
// segment calls on one session run one at a time. Move-only; a moved-from session must not
// be used.
class VANTREL_AI_EXPORT AiSamTrackerSession
{
public:
    // cacheLimit >= 0 bytes (0 caches nothing); rasterPixelLimit 1..67108864 pixels per window.
    AiSamTrackerSession(const QString& manifestPath, const AiSessionOptions& options, qint64 cacheLimit,
                        qint64 rasterPixelLimit);
    AiSamTrackerSession(AiSamTrackerSession&& other) noexcept;
    AiSamTrackerSession& operator=(AiSamTrackerSession&& other) noexcept;
    AiSamTrackerSession(const AiSamTrackerSession&) = delete;
    AiSamTrackerSession& operator=(const AiSamTrackerSession&) = delete;
    ~AiSamTrackerSession();

    AiSamTrackerResult segment(const AiSamTrackerRequest& request);
    // The selected object as a one-instance SAM3 GIS product at options.outputDirectory; an
    // empty prompt is written as "interactive-selection".
    AiSamGisResult segmentToGis(const AiSamTrackerRequest& request, const AiSamGisOptions& options);
    // These wait for a running segment.
    void clearEmbeddingCache();
    qint64 embeddingCacheBytes() const;
    std::int32_t embeddingCacheEntries() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Vantrel::AI
