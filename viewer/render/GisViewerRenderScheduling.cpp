#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderDiagnosticTexts.h"
#include "viewer/render/RenderSchedulingDecisions.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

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
    Rendering::RenderGraphInput state;
    state.generation = g;
    state.renderInProgress = m_renderInProgress;
    state.interacting = m_interactionActive;
    state.fullRenderPending = m_fullRenderPending;
    state.externalTileRenderPending = m_externalTileRenderPending;
    state.waitingExternalTiles = m_waitingExternalTiles;
    // The direct GPU frame path does not exist in this build.
    const bool directGpuFrame = false;
    const Rendering::RenderGraphDecision decision = Rendering::asyncRenderDecision(state, directGpuFrame);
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
    bool anyVisible = false;
    for (const LayerEntry& entry : context.layers) {
        if (entry.layer && entry.layer->isVisibleAtScale(context.scale)) {
            anyVisible = true;
            break;
        }
    }
    m_renderInProgress = true;
    m_expectedExternalMissing = 0;
    emit busyChanged(true);
    if (anyVisible)
        emit drawingProgressChanged(-1, QStringLiteral("Preparing drawing... %p%"));
    writeRenderStepLog(context.generation, QStringLiteral("job.start"), -1, QStringLiteral("background render started"));
    // Layers take no locks: their indexes are built here, on the GUI thread,
    // before any job thread queries them.
    prepareRenderCaches(context);
    // Counted before the thread exists; the thread's last act uncounts it.
    {
        std::lock_guard<std::mutex> lock(m_renderJobsMutex);
        ++m_liveRenderJobs;
    }
    try {
        std::thread([this, context = std::move(context), anyVisible]() mutable {
            runRenderJob(context, anyVisible);
            context = RenderContext();
            std::lock_guard<std::mutex> lock(m_renderJobsMutex);
            --m_liveRenderJobs;
            m_renderJobsDone.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no job: the widget must not stay busy, and the request
        // stays recorded for the next chance.
        {
            std::lock_guard<std::mutex> lock(m_renderJobsMutex);
            --m_liveRenderJobs;
        }
        m_renderInProgress = false;
        m_renderRequested = true;
        emit busyChanged(false);
    }
}

void GisViewer::runRenderJob(const RenderContext& context, bool anyVisible)
{
    // The frame drawn in one pass on the job thread; the tiled job body with
    // its worker pool and progressive tiles replaces this.
    (void)anyVisible;
    QImage image;
    if (!isRenderCancelled(context) && context.size.width() > 0 && context.size.height() > 0) {
        image = QImage(context.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        Rendering::QtPainterRenderBackend backend;
        if (backend.begin(image)) {
            backend.setAntialiasing(true);
            backend.setSmoothImageTransform(true);
            renderMap(backend, context);
            backend.end();
        } else {
            image = QImage();
        }
    }
    // The widget outlives this thread (the destructor waits for it), and a
    // queued call to a destroyed widget is dropped by Qt.
    QMetaObject::invokeMethod(
        this, [this, context, image] { finishRenderJob(context, image); }, Qt::QueuedConnection);
}

void GisViewer::finishRenderJob(const RenderContext& context, const QImage& image)
{
    m_renderInProgress = false;
    if (!isAcceptingPostedCalls())
        return;
    if (!image.isNull() && !isRenderCancelled(context)) {
        Rendering::RenderSnapshot snapshot;
        snapshot.image = image;
        snapshot.extent = context.extent;
        snapshot.size = context.size;
        snapshot.generation = context.generation;
        snapshot.scale = context.scale;
        snapshot.horizontalPadding = context.horizontalPadding;
        snapshot.verticalPadding = context.verticalPadding;
        snapshot.layerCacheSignature = context.layerCacheSignature;
        m_renderSnapshot = snapshot;
        emit frameRendered();
    }
    emit busyChanged(false);
    update();
    if (m_fullRenderPending)
        requestAsyncRender();
}

void GisViewer::waitForRenderJobsToFinish()
{
    waitForRenderJobsWhileDelivering();
    waitForRenderWorkersWhileDelivering();
}

void GisViewer::waitForRenderJobsWhileDelivering()
{
    std::unique_lock<std::mutex> lock(m_renderJobsMutex);
    while (m_liveRenderJobs > 0) {
        m_renderJobsDone.wait_for(lock, std::chrono::milliseconds(1));
        // A job may wait on the pool, whose workers may wait on this thread.
        lock.unlock();
        if (QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        lock.lock();
    }
}

} // namespace Vantrel::Viewer
