#include "viewer/widget/GisViewerRenderHost.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/render/OsmRenderDiagnostic.h"
#include "viewer/render/RenderJobShared.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer {

using Rendering::RenderTile;

GisViewerRenderHost::GisViewerRenderHost(GisViewer& viewer) : m_viewer(viewer) {}

GisViewerRenderHost::~GisViewerRenderHost() = default;

bool GisViewerRenderHost::isRenderCancelled(const RenderContext& context) const
{
    return m_viewer.isRenderCancelled(context);
}

void GisViewerRenderHost::prepareRenderCaches(const RenderContext& context)
{
    m_viewer.prepareRenderCaches(context);
}

QList<QRect> GisViewerRenderHost::createRenderTiles(const RenderContext& context) const
{
    return m_viewer.createRenderTiles(context);
}

int GisViewerRenderHost::renderTileSize(const RenderContext& context) const
{
    return GisViewer::renderTileSize(context);
}

Rendering::RenderContext GisViewerRenderHost::createTileRenderContext(const RenderContext& frame,
                                                                      const QRect& tile) const
{
    return m_viewer.createTileRenderContext(frame, tile);
}

QString GisViewerRenderHost::layerDisplayName(const Core::Layers::GisLayer& layer) const
{
    return GisViewer::layerDisplayName(layer);
}

bool GisViewerRenderHost::layerLabelsVisible(const Core::Layers::GisLayer& layer, double scale) const
{
    return m_viewer.layerLabelsVisible(layer, scale);
}

bool GisViewerRenderHost::shouldUseLayerParallelRendering(const RenderContext& context,
                                                          const Rendering::RenderLayerTilePlan& plan,
                                                          QString* reason) const
{
    // The pool never runs a single GPU worker for a frame.
    return m_viewer.shouldUseLayerParallelRendering(context, plan, false, reason);
}

QString GisViewerRenderHost::renderTileCacheKey(const RenderContext& context, const QRect& tile) const
{
    return m_viewer.renderTileCacheKey(context, tile);
}

bool GisViewerRenderHost::tryGetCachedRenderTile(const QString& key, int generation, bool preview, RenderTile& out)
{
    return m_viewer.tryGetCachedRenderTile(key, generation, preview, out);
}

void GisViewerRenderHost::storeCachedRenderTile(const QString& key, const RenderTile& tile)
{
    m_viewer.storeCachedRenderTile(key, tile);
}

void GisViewerRenderHost::renderMap(Rendering::IRenderBackend& backend, const RenderContext& context)
{
    m_viewer.renderMap(backend, context);
}

Rendering::RenderComposeResult GisViewerRenderHost::renderLayerTileComposeSequential(
    Rendering::IRenderBackend& backend, const Rendering::RenderComposeJob& job, const Rendering::RenderLayerTilePlan& plan,
    const RenderContext& context)
{
    return m_viewer.renderLayerTileComposeSequential(backend, job, plan, context);
}

QColor GisViewerRenderHost::backgroundColor() const
{
    return QColor::fromRgba(m_background.load());
}

Rendering::RenderWorkerPool* GisViewerRenderHost::workerPool()
{
    return m_viewer.m_renderWorkerPool.get();
}

void GisViewerRenderHost::writeRenderStepLog(int generation, const QString& step, qint64 elapsedMs,
                                             const QString& detail) const
{
    m_viewer.writeRenderStepLog(generation, step, elapsedMs, detail);
}

void GisViewerRenderHost::writeOsmRenderDiagnostic(const QString& step, int generation, const QString& layer,
                                                   const QString& path, const QString& details, qint64 elapsedMs)
{
    Rendering::writeOsmRenderDiagnostic(step, generation, layer, path, details, elapsedMs);
}

void GisViewerRenderHost::postDrawingProgress(int generation, int percent)
{
    m_viewer.drawingProgressPoster(generation)(percent);
}

void GisViewerRenderHost::postProgressiveTile(const RenderContext& context, const RenderTile& tile)
{
    m_viewer.postRenderMessage(
        [context, tile](GisViewer& viewer) { viewer.storeProgressiveRenderTile(context, tile); });
}

void GisViewerRenderHost::postBackendReport(const Rendering::RenderBackendReport& report)
{
    m_viewer.postRenderMessage([report](GisViewer& viewer) { viewer.applyRenderBackendReport(report); });
}

void GisViewerRenderHost::postEarlyCancel(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers)
{
    m_viewer.postRenderMessage([context, elapsedMs, hasVisibleLayers](GisViewer& viewer) {
        viewer.completeCancelledRenderJob(context, elapsedMs, hasVisibleLayers);
    });
}

void GisViewerRenderHost::postOutcome(Rendering::RenderJobOutcome outcome)
{
    m_viewer.postRenderMessage([outcome = std::move(outcome)](GisViewer& viewer) { viewer.commitRenderJob(outcome); });
}

void GisViewerRenderHost::postFailure(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers)
{
    m_viewer.postRenderMessage([context, elapsedMs, hasVisibleLayers](GisViewer& viewer) {
        viewer.failRenderJob(context, elapsedMs, hasVisibleLayers);
    });
}

} // namespace Vantrel::Viewer
