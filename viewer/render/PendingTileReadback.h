#pragma once

#include "viewer/render/SkiaGpuHandles.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <memory>

namespace Vantrel::Viewer::Rendering {

// A GPU-drawn tile whose pixels are still being read back. Times are job
// times: milliseconds since the job's timer started.
struct PendingTileReadback {
    std::shared_ptr<QImage> image; // receives the pixels
    QRect tileRect;                // widget pixels
    QString cacheKey;              // passed on when the tile is published
    int tileIndex = 0;
    qint64 queuedAtMs = 0;
    qint64 pendingSinceMs = 0; // 0 or less: not recorded
    bool externalComplete = true;
    SkiaGpuAsyncReadbackHandle readback;
};

} // namespace Vantrel::Viewer::Rendering
