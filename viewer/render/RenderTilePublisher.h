#pragma once

#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderTile.h"
#include "viewer/render/RenderTileProgress.h"
#include "vantrel.viewer_export.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Vantrel::Viewer::Rendering {

class RenderJobHost;

// Records finished tiles of one job: counts them, appends them to the job's
// results, stores complete ones in the tile cache and shows them early when
// the job previews progressively.
struct VANTREL_VIEWER_EXPORT RenderTilePublisher {
    RenderJobHost* host = nullptr;
    QList<RenderTile>* results = nullptr;
    std::mutex* resultsMutex = nullptr;
    const RenderContext* context = nullptr;
    std::shared_ptr<std::atomic<bool>> tilesComplete;
    bool progressivePreview = false;
    const RenderTileProgress* progress = nullptr;

    // cacheable: every external resource of the tile was there. A tile that
    // is not is still shown (uncached) and marks the job's set incomplete.
    void publish(const QImage& image, const QRect& rect, const QString& cacheKey, std::int32_t tileIndex,
                 qint64 elapsedMs, bool cacheable) const;
};

} // namespace Vantrel::Viewer::Rendering
