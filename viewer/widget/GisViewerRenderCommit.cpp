#include "viewer/widget/GisViewer.h"

#include "viewer/render/RenderCommitDecision.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderDiagnosticTexts.h"
#include "viewer/render/RenderJobShared.h"
#include "viewer/render/RenderMetrics.h"

#include <QTimer>

namespace Vantrel::Viewer {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

Rendering::RenderGraphInput GisViewer::renderGraphInput() const
{
    Rendering::RenderGraphInput input;
    input.generation = renderGeneration();
    input.renderInProgress = m_renderInProgress;
    input.interacting = m_interactionActive;
    input.fullRenderPending = m_fullRenderPending;
    input.externalTileRenderPending = m_externalTileRenderPending;
    input.waitingExternalTiles = m_waitingExternalTiles;
    input.externalComplete = true;
    return input;
}

void GisViewer::endRenderJob(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers, int progress,
                             const QString& progressFormat, bool cancelled)
{
    finishRenderJob();
    if (hasVisibleLayers)
        emit drawingProgressChanged(progress, progressFormat);
    if (context.metrics) {
        std::lock_guard<std::mutex> lock(context.metrics->mutex);
        context.metrics->totalMs = elapsedMs;
        context.metrics->cancelled = cancelled;
    }
    logRenderMetrics(context.metrics);
}

void GisViewer::completeCancelledRenderJob(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers)
{
    if (renderGeneration() == context.generation)
        return;
    endRenderJob(context, elapsedMs, hasVisibleLayers, 0, QStringLiteral("%p%"), true);
    writeRenderStepLog(context.generation, QStringLiteral("job.cancelled"), elapsedMs,
                       QStringLiteral("stage=after-cache-prepare;currentGeneration=%1;fullRenderPending=%2;"
                                      "interacting=%3")
                           .arg(renderGeneration())
                           .arg(flag(m_fullRenderPending), flag(m_interactionActive)));
    if (m_fullRenderPending && !m_interactionActive)
        requestAsyncRender();
    update();
}

void GisViewer::commitRenderJob(const Rendering::RenderJobOutcome& outcome)
{
    const RenderContext& context = outcome.context;
    const int g = context.generation;
    const int completedTiles = static_cast<int>(outcome.results.size());
    if (renderGeneration() != g) {
        endRenderJob(context, outcome.elapsedMs, outcome.hasVisibleLayers, 0, QStringLiteral("%p%"), true);
        writeRenderStepLog(g, QStringLiteral("job.cancelled"), outcome.elapsedMs,
                           QStringLiteral("stage=commit;reason=obsolete-generation;currentGeneration=%1;"
                                          "completedTiles=%2;fullRenderPending=%3;interacting=%4")
                               .arg(renderGeneration())
                               .arg(completedTiles)
                               .arg(flag(m_fullRenderPending), flag(m_interactionActive)));
        if (m_fullRenderPending && !m_interactionActive)
            requestAsyncRender();
        update();
        return;
    }

    const bool externalComplete = (outcome.tilesComplete && outcome.tilesComplete->load())
        && (!context.externalComplete || *context.externalComplete);
    const bool tileSetComplete = outcome.expectedTiles <= 0 || completedTiles == outcome.expectedTiles;
    Rendering::RenderGraphInput input = renderGraphInput();
    input.externalComplete = externalComplete;
    const Rendering::RenderGraphDecision decision = Rendering::renderCommitDecision(input);
    writeRenderStepLog(renderGeneration(), QStringLiteral("render.graph"), -1,
                       Rendering::renderGraphDecisionText(QStringLiteral("render-commit"), decision, input));
    writeRenderStepLog(g, QStringLiteral("job.commit.policy"), -1,
                       QStringLiteral("mode=atomic-swap;completedTiles=%1;expectedTiles=%2;tileSetComplete=%3;"
                                      "externalComplete=%4;oldSnapshotGeneration=%5;oldSnapshotSize=%6")
                           .arg(completedTiles)
                           .arg(outcome.expectedTiles)
                           .arg(flag(tileSetComplete), flag(externalComplete))
                           .arg(m_renderSnapshot.generation)
                           .arg(diagnosticSize(m_renderSnapshot.size)));

    if (tileSetComplete) {
        m_renderTiles = outcome.results;
        updateRenderSnapshot(context);
        m_renderTiles.clear();
        m_fullRenderPending = false;
        m_externalTileRenderPending = false;
        m_waitingExternalTiles = externalComplete ? false : decision.waitingExternalTiles;
        endRenderJob(context, outcome.elapsedMs, outcome.hasVisibleLayers, 100, QStringLiteral("Drawing... %p%"), false);
        if (externalComplete)
            writeRenderStepLog(g, QStringLiteral("job.commit"), outcome.elapsedMs,
                               QStringLiteral("full render committed;tiles=%1;expectedTiles=%2;swap=atomic")
                                   .arg(completedTiles)
                                   .arg(outcome.expectedTiles));
        else
            writeRenderStepLog(g, QStringLiteral("job.partial.commit"), outcome.elapsedMs,
                               QStringLiteral("reason=external-resources-pending;tiles=%1;expectedTiles=%2;"
                                              "followUpOnTileRefresh=1")
                                   .arg(completedTiles)
                                   .arg(outcome.expectedTiles));
        // Web tiles that arrived while the job ran are shown by a follow-up,
        // after a partial commit as after a full one.
        if (decision.requestRender) {
            writeRenderStepLog(g, QStringLiteral("job.followup"), -1,
                               QStringLiteral("queued render requested after external tile refresh"));
            requestAsyncRender();
        }
        update();
        return;
    }

    const bool followUp = decision.requestRender || !m_interactionActive;
    const bool fullRenderPending = decision.fullRenderPending || !m_interactionActive;
    m_renderTiles.clear();
    m_fullRenderPending = fullRenderPending;
    m_externalTileRenderPending = false;
    m_waitingExternalTiles = false;
    endRenderJob(context, outcome.elapsedMs, outcome.hasVisibleLayers, 0, QStringLiteral("%p%"), false);
    writeRenderStepLog(g, QStringLiteral("job.incomplete"), outcome.elapsedMs,
                       QStringLiteral("snapshot preserved;reason=%1;completedTiles=%2;expectedTiles=%3;"
                                      "externalComplete=%4;followUp=%5")
                           .arg(QStringLiteral("incomplete-tile-set"))
                           .arg(completedTiles)
                           .arg(outcome.expectedTiles)
                           .arg(flag(externalComplete), flag(followUp)));
    if (followUp) {
        writeRenderStepLog(g, QStringLiteral("job.followup"), -1,
                           QStringLiteral("queued render requested after incomplete tile set"));
        requestAsyncRender();
    }
    update();
}

void GisViewer::refreshExternalTiles()
{
    const int completed = m_completedExternalTiles;
    const bool waiting = m_waitingExternalTiles;
    const int missing = m_expectedExternalMissing;
    m_completedExternalTiles = 0;
    m_externalRefreshPending = false;
    const quint64 revision = m_externalTileRefreshRevision.fetch_add(1);

    Rendering::RenderGraphInput input = renderGraphInput();
    input.waitingExternalTiles = waiting;
    input.completedExternalTiles = completed;
    input.expectedExternalMissing = missing;
    input.externalDeferrals = m_externalDeferrals;
    input.readinessTarget = Rendering::externalTileReadinessTarget(missing);
    const Rendering::RenderGraphDecision decision = Rendering::externalTileRefreshDecision(input);
    const int g = renderGeneration();
    writeRenderStepLog(g, QStringLiteral("render.graph"), -1,
                       Rendering::renderGraphDecisionText(QStringLiteral("external-tile-refresh"), decision, input));

    const quint64 shown = revision + 1;
    switch (decision.action) {
    case Rendering::RenderGraphNone:
        m_externalDeferrals = 0;
        return;
    case Rendering::RenderGraphIgnoreStaleExternalTiles:
        m_externalDeferrals = 0;
        writeRenderStepLog(g, QStringLiteral("xyz.refresh"), -1,
                           QStringLiteral("completed=%1;revision=%2;action=ignore-stale;renderInProgress=%3;"
                                          "interacting=%4;waitingExternalTiles=%5;expectedMissing=%6;"
                                          "readinessTarget=%7")
                               .arg(completed)
                               .arg(shown)
                               .arg(flag(m_renderInProgress), flag(m_interactionActive), flag(waiting))
                               .arg(missing)
                               .arg(input.readinessTarget));
        return;
    case Rendering::RenderGraphCoalesceExternalTiles:
        ++m_externalDeferrals;
        m_completedExternalTiles = completed;
        m_externalRefreshPending = true;
        writeRenderStepLog(g, QStringLiteral("xyz.refresh"), -1,
                           QStringLiteral("completed=%1;revision=%2;action=coalesce;renderInProgress=%3;"
                                          "interacting=%4;waitingExternalTiles=%5;deferral=%6;expectedMissing=%7;"
                                          "readinessTarget=%8")
                               .arg(completed)
                               .arg(shown)
                               .arg(flag(m_renderInProgress), flag(m_interactionActive), flag(waiting))
                               .arg(m_externalDeferrals)
                               .arg(missing)
                               .arg(input.readinessTarget));
        if (m_externalTileRefreshTimer)
            m_externalTileRefreshTimer->start(decision.delayMs);
        return;
    default:
        break;
    }
    m_externalDeferrals = 0;
    m_fullRenderPending = decision.fullRenderPending;
    m_externalTileRenderPending = decision.externalTileRenderPending;
    m_waitingExternalTiles = decision.waitingExternalTiles;
    const QString action = decision.action == Rendering::RenderGraphRenderExternalTiles
        ? QStringLiteral("render")
        : (decision.action == Rendering::RenderGraphDeferExternalRenderInProgress ? QStringLiteral("defer-render-in-progress")
                                                                                  : QStringLiteral("defer-interaction"));
    writeRenderStepLog(g, QStringLiteral("xyz.refresh"), -1,
                       QStringLiteral("completed=%1;revision=%2;action=%3;renderInProgress=%4;interacting=%5;"
                                      "waitingExternalTiles=%6;expectedMissing=%7;readinessTarget=%8")
                           .arg(completed)
                           .arg(shown)
                           .arg(action, flag(m_renderInProgress), flag(m_interactionActive), flag(waiting))
                           .arg(missing)
                           .arg(input.readinessTarget));
    if (decision.requestRender) {
        requestAsyncRender();
        update();
    } else if (m_interactionActive) {
        update();
    }
}

} // namespace Vantrel::Viewer
