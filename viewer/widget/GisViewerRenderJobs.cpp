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

void GisViewer::requestAsyncRender()
{
    if (width() <= 0 || height() <= 0)
        return;
    if (m_renderSuppressed) {
        m_suppressedRenderRequested = true;
        writeRenderStepLog(renderGeneration(), QStringLiteral("job.request.suppressed"), -1,
                           QStringLiteral("async render request suppressed;renderInProgress=%1;fullRenderPending=%2")
                               .arg(flag(m_renderInProgress), flag(m_fullRenderPending)));
        return;
    }
    if (m_interactionTimer)
        m_interactionTimer->stop();
    const int g = renderGeneration();
    Rendering::RenderGraphInput input = renderGraphInput();
    input.generation = g;
    Rendering::RenderGraphDecision decision;
    decision.waitingExternalTiles = m_waitingExternalTiles;
    if (m_renderInProgress) {
        decision.action = Rendering::RenderGraphDeferRenderInProgress;
        decision.fullRenderPending = true;
        decision.reason = QStringLiteral("render worker is already running");
    } else {
        decision.action = Rendering::RenderGraphStartRender;
        decision.requestRender = true;
        decision.reason = QStringLiteral("all render dependencies are ready");
    }
    writeRenderStepLog(g, QStringLiteral("render.graph"), -1,
                       Rendering::renderGraphDecisionText(QStringLiteral("async-render-request"), decision, input));
    if (decision.action == Rendering::RenderGraphDeferRenderInProgress) {
        m_fullRenderPending = true;
        writeRenderStepLog(g, QStringLiteral("job.pending"), -1,
                           QStringLiteral("reason=render-already-running;interacting=%1;externalTileRenderPending=%2;"
                                          "waitingExternalTiles=%3")
                               .arg(flag(m_interactionActive), flag(m_externalTileRenderPending),
                                    flag(m_waitingExternalTiles)));
        return;
    }
    RenderContext context = createRenderContext(g);
    context.preview = false;
    context.obsoletePreview = false;
    context.obsoletePreviewGap = 0;
    context.metrics = createRenderMetrics(context);
    m_lastRenderMetrics = context.metrics;
    m_fullRenderPending = false;
    m_externalTileRenderPending = false;
    m_progressiveTiles.clear();
    writeRenderStepLog(g, QStringLiteral("job.request"), -1,
                       QStringLiteral("async full render requested;obsoletePreview=0;obsoletePreviewGap=0"));
    startRenderJob(context);
}

void GisViewer::startRenderJob(RenderContext context)
{
    bool hasVisibleLayers = false;
    for (const LayerEntry& entry : std::as_const(context.layers))
        hasVisibleLayers = hasVisibleLayers || (entry.layer && entry.layer->isVisibleAtScale(context.scale));
    m_renderInProgress = true;
    m_expectedExternalMissing = 0;
    emit busyChanged(true);
    if (hasVisibleLayers)
        emit drawingProgressChanged(-1, QStringLiteral("Preparing drawing... %p%"));
    writeRenderStepLog(context.generation, QStringLiteral("job.start"), -1,
                       QStringLiteral("background render started"));
    m_renderJobHost->setBackgroundColor(m_mapBackgroundColor.rgba());

    auto start = std::make_unique<Rendering::RenderJobStart>();
    start->host = m_renderJobHost.get();
    start->context = std::move(context);
    start->hasVisibleLayers = hasVisibleLayers;
    // The job reads the widget to its last step: it is counted live before
    // its thread starts and uncounted as the thread's last act, and the
    // destructor waits for none to be left.
    const std::shared_ptr<RenderGenerationState> state = m_generationState;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->liveJobs;
    }
    const auto release = [state] {
        std::lock_guard<std::mutex> lock(state->mutex);
        --state->liveJobs;
        state->jobsDone.notify_all();
    };
    try {
        std::thread([start = std::move(start), release]() mutable {
            Rendering::renderJobBody(*start);
            start.reset();
            release();
        }).detach();
    } catch (...) {
        release();
        throw;
    }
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

void GisViewer::updateCurrentRenderBackend(const QString& name, bool hardware, bool fallback)
{
    if (name == m_currentRenderBackendName && hardware == m_currentRenderBackendHardware
        && fallback == m_currentRenderBackendFallback)
        return;
    m_currentRenderBackendName = name;
    m_currentRenderBackendHardware = hardware;
    m_currentRenderBackendFallback = fallback;
    emit renderBackendChanged(name, hardware, fallback);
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
    // The metrics event is written by the render diagnostics logs; this is
    // where a finished job hands its record over.
    (void)metrics;
}

} // namespace Vantrel::Viewer
