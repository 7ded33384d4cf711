#include "viewer/widget/TileReadbacks.h"

#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/SkiaGpuRenderBackend.h"
#include "viewer/widget/GisViewer.h"

#include <algorithm>
#include <mutex>

namespace Vantrel::Viewer::Rendering {

TileReadbackDevice::~TileReadbackDevice() = default;

SkiaGpuTileReadbackDevice::SkiaGpuTileReadbackDevice(SkiaGpuRenderBackend& backend)
    : m_backend(backend)
{
}

bool SkiaGpuTileReadbackDevice::isAsyncReadbackReady(const SkiaGpuAsyncReadbackHandle& handle) const
{
    return m_backend.isAsyncReadbackReady(handle);
}

bool SkiaGpuTileReadbackDevice::waitForAsyncReadback(const SkiaGpuAsyncReadbackHandle& handle, QImage& result)
{
    // Bounded: a lost GPU must fail the tile, not hang the job.
    return m_backend.waitForAsyncReadback(handle, result, 10000);
}

namespace {

bool frameStillCurrent(const RenderContext& context, int current)
{
    if (context.preview || context.generation == current)
        return true;
    const int lag = current - context.generation;
    return context.obsoletePreview && lag >= 0 && lag <= context.obsoletePreviewGap;
}

} // namespace

void finishQueuedTileReadback(TileReadbackContext& readbacks, TileReadbackDevice& device, int index,
                              const QString& reason)
{
    if (!readbacks.pending || !readbacks.context || index < 0 || index >= readbacks.pending->size())
        return;
    const RenderContext& context = *readbacks.context;
    const qsizetype before = readbacks.pending->size();
    PendingTileReadback entry = readbacks.pending->takeAt(index);
    QImage pixels;
    QElapsedTimer wait;
    wait.start();
    const bool ok = device.waitForAsyncReadback(entry.readback, pixels);
    const qint64 waitMs = wait.elapsed();
    const qint64 now = readbacks.jobTimer ? readbacks.jobTimer->elapsed() : 0;
    const qint64 sinceQueued = now - entry.queuedAtMs;
    const qint64 pendingAge = entry.pendingSinceMs >= 1 ? std::max<qint64>(0, now - entry.pendingSinceMs) : 0;
    if (context.metrics) {
        RenderMetrics& metrics = *context.metrics;
        std::lock_guard<std::mutex> lock(metrics.mutex);
        metrics.gpuReadbackWaitMs += waitMs;
        metrics.gpuReadbackPendingMs += pendingAge;
        metrics.gpuReadbackMaxPendingMs = std::max<std::int64_t>(metrics.gpuReadbackMaxPendingMs, pendingAge);
        ++metrics.gpuReadbackPendingSampleCount;
        ++(ok ? metrics.gpuReadbackCompletedCount : metrics.gpuReadbackFailedCount);
        if (reason == QLatin1String("pending-limit"))
            ++metrics.gpuReadbackPendingLimitDrainCount;
        else if (reason == QLatin1String("worker-finish"))
            ++metrics.gpuReadbackWorkerFinishDrainCount;
        else
            ++metrics.gpuReadbackReadyDrainCount;
    }
    const GisViewer* viewer = readbacks.viewer;
    const auto step = [&](const QString& name, const QString& detail) {
        if (viewer)
            viewer->writeRenderStepLog(context.generation, name, sinceQueued, detail);
    };
    step(ok ? QStringLiteral("tile.readback.ready") : QStringLiteral("tile.readback.failed"),
         QStringLiteral("tileIndex=%1;elapsed=%2;pendingAge=%3;pendingBefore=%4;pendingAfter=%5;reason=%6")
             .arg(entry.tileIndex)
             .arg(waitMs)
             .arg(pendingAge)
             .arg(before)
             .arg(readbacks.pending->size())
             .arg(reason));
    if (ok) {
        const int current = viewer ? viewer->renderGeneration() : context.generation;
        if (frameStillCurrent(context, current)) {
            if (entry.image) {
                *entry.image = std::move(pixels);
                if (readbacks.publish)
                    readbacks.publish(std::move(*entry.image), entry.tileRect, entry.cacheKey, entry.tileIndex,
                                      sinceQueued, entry.externalComplete);
            }
        } else {
            step(QStringLiteral("tile.readback.discarded"),
                 QStringLiteral("tileIndex=%1;reason=cancelled-after-readback").arg(entry.tileIndex));
        }
        return;
    }
    // The tile's previous pixels stay; the frame is not complete.
    if (!context.preview && readbacks.frameComplete)
        *readbacks.frameComplete = false;
    step(QStringLiteral("tile.readback.discarded"),
         QStringLiteral("tileIndex=%1;reason=readback-failed-preserve-previous").arg(entry.tileIndex));
}

void drainReadyTileReadbacks(TileReadbackContext& readbacks, TileReadbackDevice& device, const QString& reason)
{
    if (!readbacks.pending)
        return;
    int i = 0;
    while (i < readbacks.pending->size()) {
        if (device.isAsyncReadbackReady(readbacks.pending->at(i).readback))
            finishQueuedTileReadback(readbacks, device, i, reason);
        else
            ++i;
    }
}

} // namespace Vantrel::Viewer::Rendering
