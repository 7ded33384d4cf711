#pragma once

#include "viewer/render/PendingTileReadback.h"
#include "vantrel.viewer_export.h"

#include <QElapsedTimer>
#include <QList>

#include <functional>

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Rendering {

class SkiaGpuRenderBackend;
struct RenderContext;

// What finishing a readback needs of the GPU back end.
class VANTREL_VIEWER_EXPORT TileReadbackDevice {
public:
    virtual ~TileReadbackDevice();
    virtual bool isAsyncReadbackReady(const SkiaGpuAsyncReadbackHandle& handle) const = 0;
    virtual bool waitForAsyncReadback(const SkiaGpuAsyncReadbackHandle& handle, QImage& result) = 0;
};

// The Skia GPU back end as a readback device (bounded wait).
class VANTREL_VIEWER_EXPORT SkiaGpuTileReadbackDevice final : public TileReadbackDevice {
public:
    explicit SkiaGpuTileReadbackDevice(SkiaGpuRenderBackend& backend);
    bool isAsyncReadbackReady(const SkiaGpuAsyncReadbackHandle& handle) const override;
    bool waitForAsyncReadback(const SkiaGpuAsyncReadbackHandle& handle, QImage& result) override;

private:
    SkiaGpuRenderBackend& m_backend;
};

// Hands a finished tile on: image, tile rectangle, cache key, tile index,
// milliseconds since the readback was queued, external resources complete.
using TilePublisher =
    std::function<void(QImage image, const QRect& tileRect, const QString& cacheKey, int tileIndex,
                       qint64 sinceQueuedMs, bool externalComplete)>;

// The readbacks of one per-tile render step; used by that thread only.
struct TileReadbackContext {
    const GisViewer* viewer = nullptr;
    const RenderContext* context = nullptr;
    const QElapsedTimer* jobTimer = nullptr;
    QList<PendingTileReadback>* pending = nullptr;
    TilePublisher publish;
    bool* frameComplete = nullptr; // cleared when a tile's pixels are lost
};

// Finishes entry `index` (removed from the list, order kept): waits for its
// pixels, counts the readback in the metrics and publishes the tile while
// the frame is still current. An index outside the list changes nothing.
VANTREL_VIEWER_EXPORT void finishQueuedTileReadback(TileReadbackContext& readbacks, TileReadbackDevice& device,
                                                    int index, const QString& reason);
// Finishes every entry whose readback is ready, in list order.
VANTREL_VIEWER_EXPORT void drainReadyTileReadbacks(TileReadbackContext& readbacks, TileReadbackDevice& device,
                                                   const QString& reason);

} // namespace Vantrel::Viewer::Rendering
