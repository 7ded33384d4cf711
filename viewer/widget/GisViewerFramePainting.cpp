#include "viewer/widget/GisViewer.h"

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "viewer/render/RasterTilePreviewStats.h"
#include "viewer/render/FramePaintPolicy.h"
#include "viewer/render/FramePainting.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderContext.h"

#include <QPainter>
#include <QThread>

namespace Vantrel::Viewer {

namespace {

using Rendering::RenderContext;
using Rendering::RenderSnapshot;
using Rendering::RenderTile;

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Snapshots and tiles are kept without locks: only the GUI thread may touch them.
#define VANTREL_ASSERT_GUI_THREAD() Q_ASSERT(QThread::currentThread() == thread())

int visibleGdalRasterEntries(const RenderContext& context)
{
    int count = 0;
    for (const LayerEntry& entry : context.layers) {
        if (dynamic_cast<const Formats::Common::Gdal::GisLayerGdalRaster*>(entry.layer)
            && entry.layer->isVisibleAtScale(context.scale))
            ++count;
    }
    return count;
}

} // namespace

void GisViewer::paintBufferedFrame()
{
    QPainter painter(this);
    paintBufferedFrame(painter);
}

void GisViewer::paintBufferedFrame(QPainter& painter)
{
    VANTREL_ASSERT_GUI_THREAD();
    emit beforePaint();
    const QRect widgetRect(QPoint(0, 0), size());
    const auto finishFrame = [&] {
        updateFpsCounter();
        drawFpsOverlay(painter);
        drawExtraInfoOverlay(painter);
        emit paintEventOccurred();
        emit afterPaint();
        emit frameRendered();
    };
    if (viewExtent().isEmpty()) {
        painter.fillRect(widgetRect, m_mapBackgroundColor);
        finishFrame();
        return;
    }

    RenderContext context = createRenderContext(renderGeneration());
    context.preview = false;
    const int g = context.generation;

    const bool snapshotMatches = Rendering::snapshotMatchesFrame(m_renderSnapshot, g, size());
    const bool tileGridPreview = Rendering::useFileRasterTileGridPreview(
        hasVisibleFileRasterLayer(), hasVisibleNonFileRasterLayer(), visibleGdalRasterEntries(context));
    const QString policy = Rendering::framePreviewPolicyText(snapshotMatches, tileGridPreview);
    Rendering::RasterTilePreviewStats measured;
    if (!snapshotMatches && tileGridPreview)
        measured = collectFileRasterTilePreviewStats(context);

    writeRenderStepLog(
        g, QStringLiteral("paint.frame"), -1,
        QStringLiteral("%1;snapshotMatches=%2;interacting=%3;renderInProgress=%4;fullRenderPending=%5;"
                       "externalTileRenderPending=%6;waitingExternalTiles=%7;lastSnapshotGeneration=%8;"
                       "lastSnapshotSize=%9;lastSnapshotExtent=%10;lastSnapshotScale=%11;renderTiles=%12;"
                       "rasterLayerVisible=%13;previewPolicy=%14;rasterPreviewLayers=%15;rasterPreviewDrawn=%16;"
                       "rasterPreviewMisses=%17")
            .arg(diagnosticContext(context), flag(snapshotMatches), flag(m_interactionActive),
                 flag(m_renderInProgress), flag(m_fullRenderPending), flag(m_externalTileRenderPending),
                 flag(m_waitingExternalTiles), QString::number(m_renderSnapshot.generation),
                 diagnosticSize(m_renderSnapshot.size))
            .arg(diagnosticExtent(m_renderSnapshot.extent), diagnosticNumber(m_renderSnapshot.scale),
                 QString::number(m_renderTiles.size()), flag(hasVisibleRasterLayer()), policy,
                 QString::number(measured.layers), QString::number(measured.drawnTiles),
                 QString::number(measured.cacheMisses)));

    Rendering::FrameRenderBlockers blockers;
    blockers.suppressed = m_renderSuppressed;
    blockers.interacting = m_interactionActive;
    blockers.waitingExternalTiles = m_waitingExternalTiles;
    blockers.renderInProgress = m_renderInProgress;
    if (Rendering::frameRequestsRender(snapshotMatches, blockers))
        requestAsyncRender();

    painter.fillRect(widgetRect, m_mapBackgroundColor);
    if (snapshotMatches) {
        painter.drawImage(QPoint(0, 0), m_renderSnapshot.image);
    } else if (tileGridPreview) {
        if (Rendering::drawSnapshotBeneathRasterPreview(measured, m_renderInProgress))
            drawRenderSnapshot(painter, context);
        drawFileRasterTilePreview(painter, context, true);
    } else {
        drawRenderSnapshot(painter, context);
    }
    Rendering::drawFrameTiles(painter, m_renderTiles, g);

    if (m_zoomBoxActive)
        Rendering::drawInteractionBox(painter, m_zoomBoxStart, m_zoomBoxCurrent, QColor(80, 160, 255, 24),
                                      QColor(20, 90, 220, 255));
    if (m_selectionBoxActive)
        Rendering::drawInteractionBox(painter, m_selectionBoxStart, m_selectionBoxCurrent, QColor(255, 64, 64, 28),
                                      QColor(220, 30, 30, 255));
    mapOverlaysStub(painter, context);
    finishFrame();
}

void GisViewer::drawRenderSnapshot(QPainter& painter, const RenderContext& context) const
{
    const bool preview = Rendering::useInteractionPreview(m_interactionPreviewSnapshot, m_renderSnapshot, context);
    drawRenderSnapshotImage(painter, preview ? m_interactionPreviewSnapshot : m_renderSnapshot, context,
                            preview ? QStringLiteral("interaction_progressive") : QStringLiteral("last_full"), true);
}

void GisViewer::drawRenderSnapshotImage(QPainter& painter, const RenderSnapshot& snapshot,
                                        const RenderContext& context, const QString& source, bool log) const
{
    if (snapshot.image.isNull() || snapshot.extent.isEmpty() || !(snapshot.scale > 0.0) || !(context.scale > 0.0))
        return;
    const double w = snapshot.image.width();
    const double h = snapshot.image.height();
    const GisShapePoint topLeft(snapshot.extent.xMin() - snapshot.horizontalPadding / snapshot.scale,
                                snapshot.extent.yMax() + snapshot.verticalPadding / snapshot.scale);
    const GisShapePoint bottomRight(snapshot.extent.xMin() + (w - snapshot.horizontalPadding) / snapshot.scale,
                                    snapshot.extent.yMax() - (h - snapshot.verticalPadding) / snapshot.scale);
    const QRectF target =
        QRectF(worldToScreen(topLeft, context), worldToScreen(bottomRight, context)).normalized();

    const bool fileRaster = hasVisibleFileRasterLayer();
    Rendering::SnapshotDrawInput input;
    input.contextScale = context.scale;
    input.snapshotScale = snapshot.scale;
    input.target = target;
    input.contextTarget = context.target;
    input.fileRasterVisible = fileRaster;
    input.idle = !m_interactionActive && !m_renderInProgress && !m_fullRenderPending && !m_deferredRender;
    input.sameGeneration = snapshot.generation == context.generation;
    const Rendering::SnapshotDrawClassification drawn = Rendering::classifySnapshotDraw(input);

    if (log) {
        writeRenderStepLog(
            context.generation, QStringLiteral("snapshot.preview.draw"), -1,
            QStringLiteral("%1;targetF=%2;snapshotGeneration=%3;snapshotSize=%4;snapshotExtent=%5;snapshotScale=%6;"
                           "snapshotPadding=%7,%8;scaleRatio=%9;scaleDrift=%10;maxScaleDrift=%11;holdEnabled=%12;"
                           "holdScaleDrift=%13;mode=%14;source=%15")
                .arg(diagnosticContext(context), diagnosticRectF(target), QString::number(snapshot.generation),
                     diagnosticSize(snapshot.size), diagnosticExtent(snapshot.extent),
                     diagnosticNumber(snapshot.scale), diagnosticNumber(snapshot.horizontalPadding),
                     diagnosticNumber(snapshot.verticalPadding), diagnosticNumber(drawn.scaleRatio))
                .arg(diagnosticNumber(drawn.scaleDrift), diagnosticNumber(Rendering::snapshotMaxScaleDrift),
                     QStringLiteral("false"), diagnosticNumber(Rendering::snapshotHoldScaleDrift), drawn.mode,
                     source));
    }
    // File raster pixels stay sharp; everything else is smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !fileRaster);
    painter.drawImage(target, snapshot.image);
}

void GisViewer::updateRenderSnapshot(const RenderContext& context)
{
    VANTREL_ASSERT_GUI_THREAD();
    if (context.size.isEmpty())
        return;
    QImage image = Rendering::createFrameImage(context.size, m_mapBackgroundColor);
    // Out of memory: the older snapshot stays rather than a blank frame.
    if (image.isNull())
        return;
    {
        QPainter painter(&image);
        Rendering::drawFrameTiles(painter, m_renderTiles, context.generation);
    }
    m_renderSnapshot = Rendering::renderSnapshotForContext(std::move(image), context);
    m_interactionPreviewSnapshot = RenderSnapshot();
    writeRenderStepLog(context.generation, QStringLiteral("snapshot.commit"), -1,
                       QStringLiteral("%1;tiles=%2;snapshotSize=%3;snapshotExtent=%4;snapshotScale=%5;"
                                      "snapshotPadding=%6,%7")
                           .arg(diagnosticContext(context), QString::number(m_renderTiles.size()),
                                diagnosticSize(m_renderSnapshot.size), diagnosticExtent(m_renderSnapshot.extent),
                                diagnosticNumber(m_renderSnapshot.scale),
                                diagnosticNumber(m_renderSnapshot.horizontalPadding),
                                diagnosticNumber(m_renderSnapshot.verticalPadding)));
}

void GisViewer::updateRenderSnapshotImmediately()
{
    VANTREL_ASSERT_GUI_THREAD();
    if (!m_layers.isEmpty() && !size().isEmpty() && !viewExtent().isEmpty()) {
        RenderContext context = createRenderContext(renderGeneration());
        context.preview = false;
        QImage image = Rendering::createFrameImage(context.size, m_mapBackgroundColor);
        Rendering::QtPainterRenderBackend backend;
        if (!backend.begin(image))
            return;
        backend.setAntialiasing(true);
        backend.setSmoothImageTransform(true);
        backend.setClipRect(context.target);
        renderMap(backend, context);
        backend.end();
        m_renderSnapshot = Rendering::renderSnapshotForContext(std::move(image), context);
        m_interactionPreviewSnapshot = RenderSnapshot();
        writeRenderStepLog(context.generation, QStringLiteral("snapshot.immediate"), -1,
                           QStringLiteral("%1;snapshotSize=%2;snapshotExtent=%3;snapshotScale=%4")
                               .arg(diagnosticContext(context), diagnosticSize(m_renderSnapshot.size),
                                    diagnosticExtent(m_renderSnapshot.extent),
                                    diagnosticNumber(m_renderSnapshot.scale)));
        return;
    }
    m_renderSnapshot = RenderSnapshot();
    m_interactionPreviewSnapshot = RenderSnapshot();
}

void GisViewer::storeProgressiveRenderTile(const RenderContext& context, RenderTile tile)
{
    VANTREL_ASSERT_GUI_THREAD();
    if (tile.image.isNull())
        return;
    if (context.generation == renderGeneration()) {
        updateInteractionPreviewSnapshot(context, tile);
        const QRect rect = tile.rect;
        storeRenderTile(std::move(tile));
        update(rect);
        return;
    }
    // A tile of a slightly older frame still improves the preview, but is not
    // painted as a tile of the current one.
    if (canUseRenderContextForObsoletePreview(context)) {
        updateInteractionPreviewSnapshot(context, tile);
        update();
        return;
    }
    writeRenderStepLog(context.generation, QStringLiteral("snapshot.preview.tile.discard"), -1,
                       QStringLiteral("reason=obsolete-not-usable;currentGeneration=%1;tile=%2")
                           .arg(QString::number(renderGeneration()), diagnosticRect(tile.rect)));
}

void GisViewer::updateInteractionPreviewSnapshot(const RenderContext& context, const RenderTile& tile)
{
    VANTREL_ASSERT_GUI_THREAD();
    if (context.size.isEmpty() || tile.image.isNull())
        return;
    if (Rendering::interactionPreviewNeedsSeed(m_interactionPreviewSnapshot, context)) {
        QImage seed = Rendering::createFrameImage(context.size, m_mapBackgroundColor);
        if (seed.isNull())
            return;
        if (!m_renderSnapshot.image.isNull()) {
            QPainter painter(&seed);
            drawRenderSnapshotImage(painter, m_renderSnapshot, context, QStringLiteral("interaction_seed"), false);
        }
        m_interactionPreviewSnapshot = Rendering::renderSnapshotForContext(std::move(seed), context);
        writeRenderStepLog(context.generation, QStringLiteral("snapshot.preview.progressive.start"), -1,
                           QStringLiteral("%1;snapshotSize=%2;snapshotExtent=%3;snapshotScale=%4;seedGeneration=%5")
                               .arg(diagnosticContext(context), diagnosticSize(m_interactionPreviewSnapshot.size),
                                    diagnosticExtent(m_interactionPreviewSnapshot.extent),
                                    diagnosticNumber(m_interactionPreviewSnapshot.scale),
                                    QString::number(m_renderSnapshot.generation)));
    }
    {
        QPainter painter(&m_interactionPreviewSnapshot.image);
        painter.drawImage(tile.rect.topLeft(), tile.image);
    }
    writeRenderStepLog(context.generation, QStringLiteral("snapshot.preview.tile"), -1,
                       QStringLiteral("tile=%1;currentGeneration=%2;previewSnapshotGeneration=%3")
                           .arg(diagnosticRect(tile.rect), QString::number(renderGeneration()),
                                QString::number(m_interactionPreviewSnapshot.generation)));
}

void GisViewer::storeRenderTile(RenderTile tile)
{
    VANTREL_ASSERT_GUI_THREAD();
    Rendering::storeTileByRect(m_renderTiles, std::move(tile));
}

void GisViewer::updateFpsCounter()
{
    if (Rendering::countFpsFrame(m_fpsFrameCount, m_framesPerSecond, m_fpsTimer.elapsed()))
        m_fpsTimer.restart();
}

} // namespace Vantrel::Viewer
