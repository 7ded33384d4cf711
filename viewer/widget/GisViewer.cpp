#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisDefaultSymbolStyles.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderJob.h"
#include "viewer/render/RenderWorkerPool.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>

namespace Vantrel::Viewer {

void GisViewer::waitForRenderWorkersWhileDelivering()
{
    if (!m_renderWorkerPool)
        return;
    for (;;) {
        if (m_renderWorkerPool->waitUntilIdleFor(std::chrono::milliseconds(1)))
            return;
        // A worker may be blocked on a call into this thread; every posted
        // call of the thread is delivered, not only those of the application.
        if (QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
}

bool GisViewer::event(QEvent* event)
{
    if (event && event->type() == QEvent::UpdateRequest) {
        emit beforeUpdate();
        const bool result = QOpenGLWidget::event(event);
        emit updateEventOccurred();
        emit afterUpdate();
        return result;
    }
    return QOpenGLWidget::event(event);
}

QSize GisViewer::sizeHint() const
{
    return QSize(900, 600);
}

QSize GisViewer::minimumSizeHint() const
{
    return QSize(240, 160);
}

void GisViewer::setExtraInfoText(const QString& text)
{
    if (text == m_extraInfoText)
        return;
    m_extraInfoText = text;
    update();
}

void GisViewer::setMapBackgroundColor(const QColor& color)
{
    QColor value = color.isValid() ? color : QColor(247, 248, 250);
    value.setAlpha(255);
    if (value == m_mapBackgroundColor)
        return;
    m_mapBackgroundColor = value;
    m_mapBackgroundRgb.store(value.rgba());
    invalidateRenderCache(true, false);
    update();
}

void GisViewer::setMapStyle(Core::Symbology::GisSymbolTheme theme, bool applyToLayers)
{
    QColor canvas(Core::Symbology::GisDefaultSymbolStyles::canvasColor(theme));
    if (canvas.isValid()) {
        canvas.setAlpha(255);
        m_mapBackgroundColor = canvas;
        m_mapBackgroundRgb.store(canvas.rgba());
    }
    if (applyToLayers) {
        for (const LayerEntry& entry : std::as_const(m_layers)) {
            if (auto* vector = dynamic_cast<GisLayerVector*>(entry.layer))
                vector->style() =
                    Core::Symbology::GisDefaultSymbolStyles::styleForShapeType(theme, vector->shapeType());
        }
    }
    invalidateRenderCache(true, true);
    update();
}

void GisViewer::notifyIndexCreating(const QString& layerName)
{
    emit indexCreating(layerName);
}

void GisViewer::notifyIndexCreated(const QString& layerName)
{
    emit indexCreated(layerName);
}

void GisViewer::notifyIndexLoaded(const QString& layerName)
{
    emit indexLoaded(layerName);
}

void GisViewer::queueExternalTileRefresh()
{
    ++m_completedExternalTiles;
    m_externalRefreshPending = true;
    if (!m_externalTileRefreshTimer)
        return;
    const int interval = m_interactionActive ? 320 : (m_renderInProgress ? 240 : 120);
    m_externalTileRefreshTimer->start(interval);
}

void GisViewer::completeInteraction()
{
    m_interactionActive = false;
    const auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
    writeRenderStepLog(renderGeneration(), QStringLiteral("interaction.complete"), -1,
                       QStringLiteral("deferredRender=%1;renderInProgress=%2;fullRenderPending=%3;"
                                      "externalTileRenderPending=%4;waitingExternalTiles=%5")
                           .arg(flag(m_deferredRender), flag(m_renderInProgress), flag(m_fullRenderPending),
                                flag(m_externalTileRenderPending), flag(m_waitingExternalTiles)));
    // A render scheduled during the interaction waits here as well.
    if (m_deferredRender || m_renderRequested || (m_externalTileRenderPending && !m_renderInProgress)) {
        m_deferredRender = false;
        m_renderRequested = false;
        if (!shouldPaintDirectGpuFrame())
            requestAsyncRender();
    }
    update();
}

void GisViewer::initializeGL()
{
    // No GL work: drawing goes through the render back ends.
}

void GisViewer::paintGL()
{
    // shouldPaintDirectGpuFrame() is always false: every frame is buffered.
    paintBufferedFrame();
}

} // namespace Vantrel::Viewer
