#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderDiagnosticNames.h"
#include "viewer/render/RenderGenerationState.h"

#include <QTimer>

namespace Vantrel::Viewer {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

int GisViewer::renderGeneration() const
{
    return m_generationState->generation.load();
}

void GisViewer::invalidateRenderCache(bool clearTileCache, bool clearLayerCaches)
{
    const int g = m_generationState->generation.fetch_add(1) + 1;
    for (const LayerEntry& entry : std::as_const(m_layers)) {
        if (auto* vector = dynamic_cast<GisLayerVector*>(entry.layer))
            vector->cancelPendingQuery();
    }
    m_renderTiles.clear();
    if (clearLayerCaches)
        m_interactionPreviewSnapshot = Rendering::RenderSnapshot();
    m_directGpuFrameGeneration = -1;
    resetExternalTileRefreshState();
    if (m_externalTileRefreshTimer)
        m_externalTileRefreshTimer->stop();
    if (clearLayerCaches) {
        clearLayerRenderCache();
        clearScreenGeometryCache();
    }
    if (clearTileCache)
        clearRenderTileCache();
    m_fullRenderPending = true;
    writeRenderStepLog(g, QStringLiteral("cache.invalidate"), -1,
                       QStringLiteral("render generation advanced;renderTileCacheCleared=%1;"
                                      "layerRenderCacheCleared=%2;rasterProviderCacheCleared=0")
                           .arg(flag(clearTileCache), flag(clearLayerCaches)));
}

void GisViewer::resetExternalTileRefreshState()
{
    m_directGpuFrameGeneration = -1;
    m_externalTileRenderPending = false;
    m_waitingExternalTiles = false;
    m_externalRefreshPending = false;
    m_completedExternalTiles = 0;
    m_externalDeferrals = 0;
    m_expectedExternalMissing = 0;
}

void GisViewer::clearLayerRenderCache()
{
    std::lock_guard<std::mutex> lock(m_layerRenderCacheMutex);
    m_layerRenderCache.clear();
    m_layerRenderCacheUseCounter = 0;
}

void GisViewer::clearRenderTileCache()
{
    std::lock_guard<std::mutex> lock(m_renderTileCacheMutex);
    m_renderTileCache.clear();
    m_renderTileCacheUseCounter = 0;
    m_renderTileCachePixels = 0;
}

void GisViewer::clearScreenGeometryCache()
{
    std::lock_guard<std::mutex> lock(m_screenGeometryCacheMutex);
    m_screenGeometryCache.clear();
    m_screenGeometryCache.setMaxCost(1200000);
}

void GisViewer::clearRoutingGraph()
{
    m_routingGraph.clear();
    m_routingNodeIndex.clear();
    m_routingLayerIndex = -1;
    m_routingDefaultSpeed = 50.0;
}

Rendering::RenderContext GisViewer::createRenderContext(int generation) const
{
    RenderContext context;
    const GisExtent extent = viewExtent();
    context.extent = extent;
    context.queryExtent = extent;
    context.size = size();
    context.target = QRect(QPoint(0, 0), size());
    context.scale = scale();
    context.horizontalPadding = horizontalPadding();
    context.verticalPadding = verticalPadding();
    context.coordinateSystem = m_coordinateSystem;
    context.layers = m_layers;
    context.shapes = m_shapes;
    context.layerCacheSignature = renderLayerCacheSignature();
    context.generation = generation;
    context.externalComplete = std::make_shared<bool>(true);
    context.hardwareRequested = m_useHardwareAcceleration
        && (m_renderBackendPreference == RenderBackendPreference::Auto
            || m_renderBackendPreference == RenderBackendPreference::SkiaGpu);
    context.backendPreference = static_cast<std::int32_t>(m_renderBackendPreference);
    // GML layers are drawn by the painter back end only.
    if (Rendering::hasVisibleGmlLayer(context.layers, context.scale) && context.backendPreference != 1) {
        context.hardwareRequested = false;
        context.backendPreference = 1;
    }
    return context;
}

QString GisViewer::diagnosticNumber(double value)
{
    return QString::number(value, 'g', 17);
}

QString GisViewer::diagnosticExtent(const GisExtent& extent)
{
    if (extent.isEmpty())
        return QStringLiteral("empty");
    return QStringLiteral("%1,%2,%3,%4")
        .arg(diagnosticNumber(extent.xMin()), diagnosticNumber(extent.yMin()), diagnosticNumber(extent.xMax()),
             diagnosticNumber(extent.yMax()));
}

QString GisViewer::diagnosticRect(const QRect& rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString GisViewer::diagnosticRectF(const QRectF& rect)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(diagnosticNumber(rect.x()), diagnosticNumber(rect.y()), diagnosticNumber(rect.width()),
             diagnosticNumber(rect.height()));
}

QString GisViewer::diagnosticSize(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString GisViewer::diagnosticContext(const RenderContext& context)
{
    return QStringLiteral("generation=%1;extent=%2;queryExtent=%3;size=%4;target=%5;scale=%6;padding=%7,%8")
        .arg(QString::number(context.generation), diagnosticExtent(context.extent),
             diagnosticExtent(context.queryExtent), diagnosticSize(context.size), diagnosticRect(context.target),
             diagnosticNumber(context.scale), diagnosticNumber(context.horizontalPadding),
             diagnosticNumber(context.verticalPadding));
}

} // namespace Vantrel::Viewer
