#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderDiagnosticTexts.h"
#include "viewer/render/RenderJob.h"
#include "viewer/render/RenderJobHost.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/widget/GisViewerRenderHost.h"
#include "viewer/widget/RenderGenerationState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <thread>

namespace Vantrel::Viewer {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void GisViewer::waitForRenderJobsToFinish()
{
    // Jobs first: a running job may still hand tiles to the pool.
    waitForRenderJobsWhileDelivering();
    waitForRenderWorkersWhileDelivering();
}

void GisViewer::waitForRenderJobsWhileDelivering()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_generationState->mutex);
            if (m_generationState->jobsDone.wait_for(lock, std::chrono::milliseconds(1),
                                                     [this] { return m_generationState->liveJobs == 0; }))
                return;
        }
        if (QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
}

void GisViewer::finishRenderJob()
{
    m_renderInProgress = false;
    releaseRetiredRenderObjectsIfIdle();
    emit busyChanged(false);
}

void GisViewer::failRenderJob(const RenderContext&, qint64, bool hasVisibleLayers)
{
    // The job threw: it is over, the shown frame stays and nothing follows
    // by itself (a render that failed once would likely fail again).
    finishRenderJob();
    if (hasVisibleLayers)
        emit drawingProgressChanged(0, QStringLiteral("%p%"));
    update();
}

void GisViewer::applyRenderBackendReport(const Rendering::RenderBackendReport& report)
{
    if (renderGeneration() != report.context.generation)
        return;
    updateCurrentRenderBackend(report.name, report.hardware, report.fallback);
    writeRenderStepLog(report.context.generation,
                       report.fallback ? QStringLiteral("render.backend.fallback")
                                       : QStringLiteral("render.backend.selected"),
                       -1,
                       QStringLiteral("preference=%1;backend=%2;hardware=%3;requestedHardware=%4;diagnostic=%5;"
                                      "reason=%6")
                           .arg(Rendering::renderBackendPreferenceText(report.context.backendPreference),
                                report.name, flag(report.hardware), flag(report.context.hardwareRequested),
                                report.diagnostic, report.fallbackReason));
}

void GisViewer::storeProgressiveRenderTile(const RenderContext& context, Rendering::RenderTile tile)
{
    // Tiles of a superseded frame are not shown.
    if (tile.image.isNull() || context.generation != renderGeneration())
        return;
    const QRect rect = tile.rect;
    m_progressiveTiles.append(std::move(tile));
    update(rect);
}

void GisViewer::updateRenderSnapshot(const RenderContext& context)
{
    if (context.size.isEmpty())
        return;
    QImage image(context.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(m_mapBackgroundColor);
    {
        QPainter painter(&image);
        for (const Rendering::RenderTile& tile : std::as_const(m_renderTiles)) {
            if (!tile.image.isNull() && tile.generation == context.generation && tile.preview == 0)
                painter.drawImage(tile.rect.topLeft(), tile.image);
        }
    }
    Rendering::RenderSnapshot snapshot;
    snapshot.image = std::move(image);
    snapshot.extent = context.extent;
    snapshot.size = context.size;
    snapshot.generation = context.generation;
    snapshot.scale = context.scale;
    snapshot.horizontalPadding = context.horizontalPadding;
    snapshot.verticalPadding = context.verticalPadding;
    snapshot.layerCacheSignature = context.layerCacheSignature;
    m_renderSnapshot = std::move(snapshot);
    m_interactionPreviewSnapshot = Rendering::RenderSnapshot();
    writeRenderStepLog(context.generation, QStringLiteral("snapshot.commit"), -1,
                       QStringLiteral("%1;tiles=%2;snapshotSize=%3;snapshotExtent=%4;snapshotScale=%5;"
                                      "snapshotPadding=%6,%7")
                           .arg(diagnosticContext(context))
                           .arg(m_renderTiles.size())
                           .arg(diagnosticSize(m_renderSnapshot.size), diagnosticExtent(m_renderSnapshot.extent),
                                diagnosticNumber(m_renderSnapshot.scale),
                                diagnosticNumber(m_renderSnapshot.horizontalPadding),
                                diagnosticNumber(m_renderSnapshot.verticalPadding)));
}

void GisViewer::logRenderMetrics(const std::shared_ptr<Rendering::RenderMetrics>& metrics) const
{
    writeRenderMetricsLog(metrics);
}

} // namespace Vantrel::Viewer
