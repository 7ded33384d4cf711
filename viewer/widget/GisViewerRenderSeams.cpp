#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"
#include "viewer/widget/RenderDiagnosticNames.h"
#include "viewer/widget/RenderGenerationState.h"

#include <QTimer>

#include <cmath>

namespace Vantrel::Viewer {

namespace {

using Core::Common::Logger;

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString blankControls(QString text, bool lineBreaks)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (lineBreaks) {
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    return text;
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
        m_renderSnapshot = Rendering::RenderSnapshot();
    m_directGpuFrameGeneration = -1;
    m_externalTileRenderPending = false;
    m_waitingExternalTiles = false;
    m_externalRefreshPending = false;
    m_completedExternalTiles = 0;
    m_externalDeferrals = 0;
    m_expectedExternalMissing = 0;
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

void GisViewer::clearLayerRenderCache()
{
    std::lock_guard<std::mutex> lock(m_layerRenderCacheMutex);
    m_layerRenderCache.clear();
    m_layerRenderCacheCounter = 0;
}

void GisViewer::clearRenderTileCache()
{
    std::lock_guard<std::mutex> lock(m_renderTileCacheMutex);
    m_renderTileCache.clear();
    m_renderTileCacheCounter = 0;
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

void GisViewer::scheduleRender()
{
    if (m_renderSuppressed) {
        m_suppressedRenderRequested = true;
        writeRenderStepLog(renderGeneration(), QStringLiteral("render.schedule.suppressed"), -1,
                           QStringLiteral("render scheduling suppressed;renderInProgress=%1;fullRenderPending=%2")
                               .arg(flag(m_renderInProgress), flag(m_fullRenderPending)));
        return;
    }
    // Repaint requests coalesce in Qt's update queue until the render jobs
    // take over the frame.
    update();
}

void GisViewer::updateRenderSnapshotImmediately()
{
    update();
}

QString GisViewer::renderLayerCacheSignature() const
{
    return QString();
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
    context.hardwareRequested =
        m_useHardwareAcceleration && (m_renderBackendPreference == 0 || m_renderBackendPreference == 3);
    context.backendPreference = m_renderBackendPreference;
    // GML layers are drawn by the painter back end only.
    if (Rendering::hasVisibleGmlLayer(context.layers, context.scale) && context.backendPreference != 1) {
        context.hardwareRequested = false;
        context.backendPreference = 1;
    }
    return context;
}

void GisViewer::writeRenderStepLog(int generation, const QString& step, qint64 elapsedMs,
                                   const QString& detail) const
{
    if (!Logger::isVerbose())
        return;
    Logger::writeTsv(QStringLiteral("viewer.render.step"),
                     {QStringLiteral("generation"), QStringLiteral("step"), QStringLiteral("elapsed_ms"),
                      QStringLiteral("detail")},
                     {QString::number(generation), blankControls(step, false), QString::number(elapsedMs),
                      blankControls(detail, true)});
}

void GisViewer::writeRenderWorkerLog(const QString& action, int worker, const QString& backend,
                                     const QString& detail)
{
    if (!Logger::isVerbose())
        return;
    Logger::writeTsv(QStringLiteral("viewer.render.worker"),
                     {QStringLiteral("action"), QStringLiteral("worker"), QStringLiteral("backend"),
                      QStringLiteral("detail")},
                     {blankControls(action, true), QString::number(worker),
                      backend.isEmpty() ? QStringLiteral("<none>") : blankControls(backend, true),
                      blankControls(detail, true)});
}

void GisViewer::writeViewContinuityLog(int generation, const QString& reason, const GisExtent& before,
                                       const GisExtent& requested, const GisExtent& after,
                                       const QPointF* screenAnchor, const GisShapePoint* worldAnchor, double factor,
                                       const QString& detail) const
{
    if (!Logger::isVerbose())
        return;
    const auto scaleOf = [this](const GisExtent& extent) {
        return !extent.isEmpty() && extent.width() > 0.0 && width() >= 1 ? width() / extent.width() : 0.0;
    };
    const auto centreText = [](const GisExtent& extent) {
        if (extent.isEmpty())
            return QStringLiteral("empty");
        return QStringLiteral("%1,%2").arg(diagnosticNumber((extent.xMin() + extent.xMax()) / 2.0),
                                            diagnosticNumber((extent.yMin() + extent.yMax()) / 2.0));
    };
    const double beforeScale = scaleOf(before);
    const double afterScale = scaleOf(after);
    const double ratio = beforeScale > 0.0 && afterScale > 0.0 ? afterScale / beforeScale : 0.0;
    double shiftMap = 0.0;
    double shiftPx = 0.0;
    if (!before.isEmpty() && !after.isEmpty()) {
        shiftMap = std::hypot((after.xMin() + after.xMax()) / 2.0 - (before.xMin() + before.xMax()) / 2.0,
                              (after.yMin() + after.yMax()) / 2.0 - (before.yMin() + before.yMax()) / 2.0);
        shiftPx = afterScale > 0.0 ? afterScale * shiftMap : 0.0;
    }
    const QString screenText = screenAnchor
        ? QStringLiteral("%1,%2").arg(diagnosticNumber(screenAnchor->x()), diagnosticNumber(screenAnchor->y()))
        : QStringLiteral("none");
    const QString worldText = worldAnchor && !worldAnchor->isEmpty()
        ? QStringLiteral("%1,%2").arg(diagnosticNumber(worldAnchor->x()), diagnosticNumber(worldAnchor->y()))
        : QStringLiteral("none");
    const QString factorText = factor > 0.0 ? diagnosticNumber(factor) : QStringLiteral("none");
    const QString text =
        QStringLiteral("reason=%1;before=%2;requested=%3;after=%4;beforeScale=%5;afterScale=%6;scaleRatio=%7;"
                       "beforeCenter=%8;afterCenter=%9;centerShiftMap=%10;centerShiftPx=%11;screenAnchor=%12;"
                       "worldAnchor=%13;factor=%14;viewSize=%15;%16;%17")
            .arg(reason, diagnosticExtent(before), diagnosticExtent(requested), diagnosticExtent(after),
                 diagnosticNumber(beforeScale), diagnosticNumber(afterScale), diagnosticNumber(ratio),
                 centreText(before), centreText(after))
            .arg(diagnosticNumber(shiftMap), diagnosticNumber(shiftPx), screenText, worldText, factorText,
                 diagnosticSize(size()), detail, diagnosticContext(createRenderContext(generation)));
    writeRenderStepLog(generation, QStringLiteral("view.continuity"), -1, text);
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
