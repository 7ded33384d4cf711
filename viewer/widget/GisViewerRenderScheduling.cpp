#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderDiagnosticTexts.h"
#include "viewer/render/RenderJob.h"
#include "viewer/render/RenderJobShared.h"
#include "viewer/render/RenderSchedulingDecisions.h"
#include "viewer/widget/GisViewerRenderHost.h"
#include "viewer/render/RenderGenerationState.h"

#include <QTimer>

#include <memory>
#include <mutex>

#include <system_error>
#include <thread>

namespace Vantrel::Viewer {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void GisViewer::scheduleRender()
{
    m_renderRequested = true;
    if (m_renderSuppressed) {
        m_suppressedRenderRequested = true;
        writeRenderStepLog(renderGeneration(), QStringLiteral("render.schedule.suppressed"), -1,
                           QStringLiteral("render scheduling suppressed;renderInProgress=%1;fullRenderPending=%2")
                               .arg(flag(m_renderInProgress), flag(m_fullRenderPending)));
        return;
    }
    writeRenderStepLog(renderGeneration(), QStringLiteral("render.schedule"), -1,
                       QStringLiteral("interacting=%1;renderInProgress=%2;fullRenderPending=%3;"
                                      "externalTileRenderPending=%4;waitingExternalTiles=%5")
                           .arg(flag(m_interactionActive), flag(m_renderInProgress), flag(m_fullRenderPending),
                                flag(m_externalTileRenderPending), flag(m_waitingExternalTiles)));
    // Requests coalesce: each one restarts the 150 ms timer, whose timeout
    // (completeInteraction) starts one job. During an interaction the end of
    // the interaction starts the timer.
    if (!m_interactionActive && m_interactionTimer)
        m_interactionTimer->start(150);
    update();
}

void GisViewer::requestAsyncRender()
{
    if (width() <= 0 || height() <= 0 || !isAcceptingPostedCalls())
        return;
    if (m_renderSuppressed) {
        m_renderRequested = true;
        m_suppressedRenderRequested = true;
        writeRenderStepLog(renderGeneration(), QStringLiteral("job.request.suppressed"), -1,
                           QStringLiteral("async render request suppressed;renderInProgress=%1;fullRenderPending=%2")
                               .arg(flag(m_renderInProgress), flag(m_fullRenderPending)));
        return;
    }
    m_renderRequested = false;
    if (m_interactionTimer)
        m_interactionTimer->stop();
    const int g = renderGeneration();
    Rendering::RenderGraphInput state = renderGraphInput();
    state.generation = g;
    const Rendering::RenderGraphDecision decision = Rendering::asyncRenderDecision(state, shouldPaintDirectGpuFrame());
    writeRenderStepLog(g, QStringLiteral("render.graph"), -1,
                       Rendering::renderGraphDecisionText(QStringLiteral("async-render-request"), decision, state));
    switch (decision.action) {
    case Rendering::RenderGraphDirectPaint:
        m_fullRenderPending = false;
        update();
        break;
    case Rendering::RenderGraphDeferRenderInProgress:
        m_fullRenderPending = true;
        writeRenderStepLog(g, QStringLiteral("job.pending"), -1,
                           QStringLiteral("reason=render-already-running;interacting=%1;externalTileRenderPending=%2;"
                                          "waitingExternalTiles=%3")
                               .arg(flag(m_interactionActive), flag(m_externalTileRenderPending),
                                    flag(m_waitingExternalTiles)));
        break;
    default: {
        RenderContext context = createRenderContext(g);
        context.preview = false;
        context.obsoletePreview = false;
        context.obsoletePreviewGap = 0;
        context.metrics = createRenderMetrics(context);
        m_lastRenderMetrics = context.metrics;
        m_fullRenderPending = false;
        m_externalTileRenderPending = false;
        writeRenderStepLog(g, QStringLiteral("job.request"), -1,
                           QStringLiteral("async full render requested;obsoletePreview=%1;obsoletePreviewGap=%2")
                               .arg(flag(context.obsoletePreview))
                               .arg(context.obsoletePreviewGap));
        startRenderJob(context);
        break;
    }
    }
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
    writeRenderStepLog(context.generation, QStringLiteral("job.start"), -1, QStringLiteral("background render started"));
    // Layers take no locks: their indexes are built here, on the GUI thread,
    // before any job thread queries them (the job's own preparation then
    // finds them built).
    prepareRenderCaches(context);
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
    } catch (const std::system_error&) {
        // No thread, no job: the widget must not stay busy, and the request
        // stays recorded for the next chance.
        release();
        m_renderInProgress = false;
        m_renderRequested = true;
        emit busyChanged(false);
    }
}

} // namespace Vantrel::Viewer
