#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderDiagnosticTexts.h"
#include "viewer/render/RenderJob.h"
#include "viewer/render/RenderJobHost.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/widget/GisViewerRenderHost.h"
#include "viewer/render/RenderGenerationState.h"

#include <QCoreApplication>
#include <QEvent>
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

void GisViewer::logRenderMetrics(const std::shared_ptr<Rendering::RenderMetrics>& metrics) const
{
    writeRenderMetricsLog(metrics);
}

} // namespace Vantrel::Viewer
