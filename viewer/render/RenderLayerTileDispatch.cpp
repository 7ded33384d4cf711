#include "viewer/render/RenderLayerTileDispatch.h"

#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderBackendSelection.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderLayerTileScheduler.h"
#include "viewer/render/RenderMetrics.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Vantrel::Viewer::Rendering {

namespace {

std::mutex& threadStartHookMutex()
{
    static std::mutex mutex;
    return mutex;
}

Detail::LayerTileThreadStartHook& threadStartHook()
{
    static Detail::LayerTileThreadStartHook hook;
    return hook;
}

Detail::LayerTileThreadStartHook currentThreadStartHook()
{
    std::lock_guard<std::mutex> lock(threadStartHookMutex());
    return threadStartHook();
}

QString backendNameOf(const IRenderBackend* backend)
{
    return backend ? backend->capabilities().name : QStringLiteral("<null>");
}

// A job's identity copied into a result, for failures that never reached
// the layer renderer.
RenderLayerTileResult failedResult(const RenderLayerTileParallelDispatch& dispatch, std::int32_t jobIndex,
                                   const QString& diagnostic)
{
    RenderLayerTileResult result;
    if (dispatch.plan && jobIndex >= 0 && jobIndex < dispatch.plan->jobs.size())
        result = layerTileResultForJob(dispatch.plan->jobs.at(jobIndex));
    result.externalComplete = true;
    result.state = 4;
    result.diagnostic = diagnostic;
    return result;
}

RenderLayerTileJobOutcome exceptionOutcome(const RenderLayerTileParallelDispatch& dispatch, std::int32_t jobIndex)
{
    RenderLayerTileJobOutcome outcome;
    outcome.slot = jobIndex;
    outcome.result = failedResult(dispatch, jobIndex, QStringLiteral("state=failed;reason=parallel-worker-exception"));
    return outcome;
}

RenderBackendCreateResult createBackendLike(const IRenderBackend* composeBackend, bool& created)
{
    created = true;
    if (composeBackend) {
        switch (composeBackend->kind()) {
        case RenderBackendKind::QtPainter:
            return createRenderBackendWithDiagnostics(RenderBackendPreference::QtPainter, false);
        case RenderBackendKind::SkiaCpu:
            return createRenderBackendWithDiagnostics(RenderBackendPreference::SkiaCpu, false);
        case RenderBackendKind::SkiaGpu:
            return createRenderBackendWithDiagnostics(RenderBackendPreference::SkiaGpu, true);
        }
    }
    created = false;
    return {};
}

void runDispatchedJob(const RenderLayerTileParallelDispatch& dispatch, std::int32_t jobIndex,
                      RenderLayerTileJobOutcome& out)
{
    try {
        bool created = false;
        RenderBackendCreateResult creation = createBackendLike(dispatch.composeBackend, created);
        std::unique_ptr<IRenderBackend> backend = created ? std::move(creation.backend) : nullptr;
        RenderLayerTileJobOutcome outcome = executeLayerTileJob(dispatch, jobIndex, backend.get());
        outcome.backendFallback = created && creation.fallback;
        outcome.backendDiagnostic = created ? creation.diagnostic : QString();
        outcome.backendName = backendNameOf(backend.get());
        out = std::move(outcome);
        backend.reset();
    } catch (...) {
        // Nothing may leave a dispatch thread: std::terminate would end the process.
        out = exceptionOutcome(dispatch, jobIndex);
    }
}

void fold(RenderLayerTileParallelDispatch& dispatch, RenderLayerTileJobOutcome& outcome)
{
    RenderComposeCounters& c = *dispatch.counters;
    ++c.parallelLayerTileJobs;
    ++c.executedJobs;
    c.cacheEligibleLayers += outcome.cacheEligible ? 1 : 0;
    c.cacheHitLayers += outcome.cacheHit ? 1 : 0;
    c.cacheStoreLayers += outcome.cacheStore ? 1 : 0;
    c.offscreenRenderedLayers += outcome.offscreenRendered ? 1 : 0;
    c.externalIncompleteLayers += outcome.externalIncomplete ? 1 : 0;
    c.parallelBackendFallbacks += outcome.backendFallback ? 1 : 0;
    c.allExternalComplete = c.allExternalComplete && outcome.result.externalComplete;
    countLayerTileState(c, outcome.result.state);
    QList<RenderLayerTileResult>& resultSlots = *dispatch.results;
    if (outcome.slot >= 0 && outcome.slot < resultSlots.size())
        resultSlots[outcome.slot] = std::move(outcome.result);
}

void writeStep(const RenderLayerTileParallelDispatch& dispatch, const QString& step, const QString& detail)
{
    if (!dispatch.writeStep)
        return;
    const int generation = dispatch.tileContext ? dispatch.tileContext->generation : 0;
    const qint64 elapsed = dispatch.composeTimer && dispatch.composeTimer->isValid()
        ? dispatch.composeTimer->elapsed()
        : -1;
    dispatch.writeStep(generation, step, elapsed, detail);
}

// Starts one thread per job of the batch and joins them. A thread the system
// refuses leaves its job (and the later ones of the batch) failed; the
// threads already running are joined before anything else happens.
void runBatch(const RenderLayerTileParallelDispatch& dispatch, const QList<std::int32_t>& batch,
              std::vector<RenderLayerTileJobOutcome>& outcomes)
{
    outcomes.assign(static_cast<std::size_t>(batch.size()), RenderLayerTileJobOutcome());
    std::vector<std::thread> threads;
    threads.reserve(outcomes.size());
    const Detail::LayerTileThreadStartHook hook = currentThreadStartHook();
    int started = 0;
    try {
        for (; started < batch.size(); ++started) {
            if (hook)
                hook(started);
            const std::int32_t jobIndex = batch.at(started);
            RenderLayerTileJobOutcome* out = &outcomes[static_cast<std::size_t>(started)];
            threads.emplace_back([&dispatch, jobIndex, out] { runDispatchedJob(dispatch, jobIndex, *out); });
        }
    } catch (...) {
        for (int i = started; i < batch.size(); ++i)
            outcomes[static_cast<std::size_t>(i)] = exceptionOutcome(dispatch, batch.at(i));
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

void Detail::setLayerTileThreadStartHook(LayerTileThreadStartHook hook)
{
    std::lock_guard<std::mutex> lock(threadStartHookMutex());
    threadStartHook() = std::move(hook);
}

RenderLayerTileJobOutcome executeLayerTileJob(const RenderLayerTileParallelDispatch& dispatch, std::int32_t jobIndex,
                                              IRenderBackend* backend)
{
    RenderLayerTileJobOutcome outcome;
    outcome.slot = jobIndex;
    const std::int32_t jobCount = dispatch.plan ? dispatch.plan->layerTileJobs : 0;
    const std::int32_t slotCount = dispatch.results ? static_cast<std::int32_t>(dispatch.results->size()) : 0;
    // The plan's count may disagree with its job list; the list bounds the read.
    const std::int32_t listed = dispatch.plan ? static_cast<std::int32_t>(dispatch.plan->jobs.size()) : 0;
    if (jobIndex < 0 || jobIndex >= jobCount || jobIndex >= slotCount || jobIndex >= listed) {
        outcome.result.state = 4;
        outcome.result.diagnostic = QStringLiteral("state=failed;reason=invalid-result-index");
        return outcome;
    }
    if (backend && dispatch.renderLayerTileOffscreen && dispatch.tileContext) {
        outcome.result = dispatch.renderLayerTileOffscreen(*backend, dispatch.plan->jobs.at(jobIndex),
                                                           *dispatch.tileContext);
        outcome.offscreenRendered = true;
        outcome.externalIncomplete = !outcome.result.externalComplete;
        return outcome;
    }
    outcome.result = failedResult(dispatch, jobIndex, QStringLiteral("state=failed;reason=missing-layer-backend"));
    return outcome;
}

void dispatchParallelLayerTiles(RenderLayerTileParallelDispatch& dispatch)
{
    if (!dispatch.results || !dispatch.counters)
        return;
    const LayerTileParallelDecision& decision = dispatch.decision;
    const std::int32_t ready = static_cast<std::int32_t>(dispatch.readyJobs.size());
    const std::int32_t workers = std::min(ready, std::max(1, decision.workers));
    const std::int32_t batchSize = std::max<std::int32_t>(1, workers);
    ++dispatch.counters->parallelDispatches;
    writeStep(dispatch, QStringLiteral("layer.tile.scheduler.parallel.dispatch"),
              QStringLiteral("tileIndex=%1;readyJobs=%2;workers=%3;backend=%4;reason=%5")
                      .arg(dispatch.tileIndex)
                      .arg(ready)
                      .arg(workers)
                      .arg(backendNameOf(dispatch.composeBackend), decision.reason)
                  + QStringLiteral(";outerWorkers=%1;hardwareThreads=%2;perTileWorkerBudget=%3")
                        .arg(decision.outerWorkers)
                        .arg(decision.hardwareThreads)
                        .arg(decision.perTileWorkerBudget));
    std::vector<RenderLayerTileJobOutcome> outcomes;
    for (std::int32_t first = 0; first < ready; first += batchSize) {
        const QList<std::int32_t> batch = dispatch.readyJobs.mid(first, batchSize);
        runBatch(dispatch, batch, outcomes);
        for (RenderLayerTileJobOutcome& outcome : outcomes)
            fold(dispatch, outcome);
        const bool cancelled = dispatch.counters->cancelledLayers >= 1
            || (dispatch.isRenderCancelled && dispatch.tileContext && dispatch.isRenderCancelled(*dispatch.tileContext));
        if (cancelled)
            break;
    }
    const RenderComposeCounters& c = *dispatch.counters;
    writeStep(dispatch, QStringLiteral("layer.tile.scheduler.parallel.end"),
              QStringLiteral("tileIndex=%1;parallelDispatches=%2;parallelLayerTileJobs=%3;backendFallbacks=%4;"
                             "rendered=%5;skipped=%6;cancelled=%7;failed=%8")
                  .arg(dispatch.tileIndex)
                  .arg(c.parallelDispatches)
                  .arg(c.parallelLayerTileJobs)
                  .arg(c.parallelBackendFallbacks)
                  .arg(c.renderedLayers)
                  .arg(c.skippedLayers)
                  .arg(c.cancelledLayers)
                  .arg(c.failedLayers));
}

void countLayerTileState(RenderComposeCounters& counters, std::int32_t state)
{
    switch (state) {
    case 1:
        ++counters.renderedLayers;
        break;
    case 2:
        ++counters.skippedLayers;
        break;
    case 3:
        ++counters.cancelledLayers;
        break;
    case 4:
        ++counters.failedLayers;
        break;
    default:
        break;
    }
}

void addComposeMetrics(RenderMetrics* metrics, const RenderComposeCounters& counters)
{
    if (!metrics)
        return;
    std::lock_guard<std::mutex> lock(metrics->mutex);
    metrics->layerTileSchedulerDispatchCount += counters.schedulerDispatches;
    metrics->layerTileSchedulerJobCount += counters.executedJobs;
    metrics->layerTileSchedulerComposeCount += counters.composes;
    metrics->layerTileSchedulerCancelledJobCount += counters.cancelledLayers;
    if (counters.parallelDispatches >= 1) {
        metrics->layerTileParallelDispatchCount += counters.parallelDispatches;
        metrics->layerTileParallelJobCount += counters.parallelLayerTileJobs;
        metrics->layerTileParallelBackendFallbackCount += counters.parallelBackendFallbacks;
        metrics->layerTileParallelCancelledJobCount += counters.cancelledLayers;
    }
}

} // namespace Vantrel::Viewer::Rendering
