#include "viewer/render/RenderLayerTileDispatch.h"

#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderLayerTileScheduler.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/SkiaCpuRenderBackend.h"
#include "viewer/render/SkiaGpuRenderBackend.h"

#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace Vantrel::Viewer::Rendering {
namespace {

// One layer per job, all over one 8x8 tile.
RenderLayerTilePlan planOf(int jobs)
{
    RenderLayerTilePlan plan;
    plan.layers = jobs;
    plan.visibleLayers = jobs;
    plan.tiles = 1;
    RenderComposeJob compose{0, QRect(0, 0, 8, 8), {}, false};
    for (int i = 0; i < jobs; ++i) {
        plan.jobs.append({i, 0, QRect(0, 0, 8, 8), QStringLiteral("L%1").arg(i), QStringLiteral("vector")});
        compose.inputs.prepend(i);
    }
    plan.composes.append(compose);
    plan.layerTileJobs = jobs;
    plan.composeJobs = jobs > 0 ? 1 : 0;
    return plan;
}

// A layer renderer that records how many jobs run at once and answers with
// a state per layer (1 unless listed).
struct FakeRenderer {
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> calls{0};
    QHash<int, int> states;
    QHash<int, bool> incomplete;
    int throwOnLayer = -1;

    RenderLayerTileResult operator()(IRenderBackend& backend, const RenderLayerTileJob& job, const RenderContext&)
    {
        const int now = ++inside;
        int seen = maxInside.load();
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
        }
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        --inside;
        if (job.layerIndex == throwOnLayer)
            throw std::runtime_error("layer exploded");
        RenderLayerTileResult result;
        result.layerIndex = job.layerIndex;
        result.tileIndex = job.tileIndex;
        result.tileRect = job.tileRect;
        result.layerName = job.layerName + QStringLiteral("@") + backend.capabilities().name;
        result.layerKind = job.layerKind;
        result.state = states.value(job.layerIndex, 1);
        result.externalComplete = !incomplete.value(job.layerIndex, false);
        if (result.state == 1) {
            result.image = QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
            result.image.fill(Qt::red);
        }
        result.diagnostic = QStringLiteral("state=%1").arg(result.state);
        return result;
    }
};

struct StepRecorder {
    std::mutex mutex;
    QStringList steps;
    QStringList details;
};

struct Fixture {
    explicit Fixture(int jobs, int workers)
        : plan(planOf(jobs)), results(makeLayerTileResultSlots(plan))
    {
        context.generation = 7;
        dispatch.decision.enabled = workers > 1;
        dispatch.decision.workers = workers;
        dispatch.decision.readyJobs = jobs;
        dispatch.decision.outerWorkers = 2;
        dispatch.decision.hardwareThreads = 8;
        dispatch.decision.perTileWorkerBudget = 4;
        dispatch.decision.reason = QStringLiteral("enabled");
        for (int i = 0; i < jobs; ++i)
            dispatch.readyJobs.append(i);
        dispatch.tileIndex = 0;
        dispatch.composeBackend = &composeBackend;
        dispatch.plan = &plan;
        dispatch.tileContext = &context;
        dispatch.results = &results;
        dispatch.counters = &counters;
        timer.start();
        dispatch.composeTimer = &timer;
        dispatch.renderLayerTileOffscreen = [this](IRenderBackend& b, const RenderLayerTileJob& j,
                                                   const RenderContext& c) { return renderer(b, j, c); };
        dispatch.isRenderCancelled = [this](const RenderContext&) { return cancelled.load(); };
        dispatch.writeStep = [this](int generation, const QString& step, qint64, const QString& detail) {
            std::lock_guard<std::mutex> lock(log.mutex);
            EXPECT_EQ(generation, 7);
            log.steps.append(step);
            log.details.append(detail);
        };
    }

    RenderLayerTilePlan plan;
    QList<RenderLayerTileResult> results;
    RenderContext context;
    QtPainterRenderBackend composeBackend;
    RenderComposeCounters counters;
    QElapsedTimer timer;
    FakeRenderer renderer;
    std::atomic<bool> cancelled{false};
    StepRecorder log;
    RenderLayerTileParallelDispatch dispatch;
};

// Restores the library's thread start hook when a test ends.
struct HookGuard {
    ~HookGuard() { Detail::setLayerTileThreadStartHook(nullptr); }
};

TEST(RenderLayerTileDispatch, BatchesFollowTheWorkerBudget)
{
    HookGuard guard;
    std::mutex mutex;
    QList<int> positions;
    Detail::setLayerTileThreadStartHook([&](int position) {
        std::lock_guard<std::mutex> lock(mutex);
        positions.append(position);
    });
    Fixture f(7, 3);
    dispatchParallelLayerTiles(f.dispatch);
    // Three batches: positions restart at 0 for each.
    EXPECT_EQ(positions, (QList<int>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_LE(f.renderer.maxInside.load(), 3);
    EXPECT_EQ(f.renderer.calls.load(), 7);
    ASSERT_EQ(f.log.steps,
              (QStringList{QStringLiteral("layer.tile.scheduler.parallel.dispatch"),
                           QStringLiteral("layer.tile.scheduler.parallel.end")}));
    EXPECT_EQ(f.log.details[0],
              QStringLiteral("tileIndex=0;readyJobs=7;workers=3;backend=Qt QPainter;reason=enabled;outerWorkers=2;"
                             "hardwareThreads=8;perTileWorkerBudget=4"));
    EXPECT_EQ(f.log.details[1],
              QStringLiteral("tileIndex=0;parallelDispatches=1;parallelLayerTileJobs=7;backendFallbacks=0;"
                             "rendered=7;skipped=0;cancelled=0;failed=0"));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(f.results[i].state, 1) << i;
        // Every job drew with a back end of its own of the compose back end's kind.
        EXPECT_EQ(f.results[i].layerName, QStringLiteral("L%1@Qt QPainter").arg(i));
    }
    EXPECT_EQ(f.counters.offscreenRenderedLayers, 7);
    EXPECT_EQ(f.counters.executedJobs, 7);
    EXPECT_TRUE(f.counters.allExternalComplete);
}

TEST(RenderLayerTileDispatch, CountersFoldEveryOutcome)
{
    Fixture f(6, 4);
    f.renderer.states = {{1, 2}, {2, 4}, {3, 2}};
    f.renderer.incomplete = {{4, true}};
    dispatchParallelLayerTiles(f.dispatch);
    EXPECT_EQ(f.counters.parallelDispatches, 1);
    EXPECT_EQ(f.counters.parallelLayerTileJobs, 6);
    EXPECT_EQ(f.counters.renderedLayers, 3);
    EXPECT_EQ(f.counters.skippedLayers, 2);
    EXPECT_EQ(f.counters.failedLayers, 1);
    EXPECT_EQ(f.counters.cancelledLayers, 0);
    EXPECT_EQ(f.counters.externalIncompleteLayers, 1);
    EXPECT_FALSE(f.counters.allExternalComplete);
    EXPECT_EQ(f.counters.cacheEligibleLayers + f.counters.cacheHitLayers + f.counters.cacheStoreLayers, 0);
    EXPECT_EQ(f.results[4].externalComplete, false);
    EXPECT_EQ(f.log.details.last(),
              QStringLiteral("tileIndex=0;parallelDispatches=1;parallelLayerTileJobs=6;backendFallbacks=0;"
                             "rendered=3;skipped=2;cancelled=0;failed=1"));
}

TEST(RenderLayerTileDispatch, ACancelledLayerStopsLaterBatches)
{
    Fixture f(7, 3);
    f.renderer.states = {{1, 3}};
    dispatchParallelLayerTiles(f.dispatch);
    EXPECT_EQ(f.renderer.calls.load(), 3);
    EXPECT_EQ(f.counters.parallelLayerTileJobs, 3);
    EXPECT_EQ(f.results[1].state, 3);
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(f.results[i].state, 0) << "later batches keep their slots";
    EXPECT_TRUE(f.log.details.last().contains(QStringLiteral(";cancelled=1;")));
}

TEST(RenderLayerTileDispatch, ASupersededFrameStopsLaterBatches)
{
    Fixture f(5, 2);
    f.cancelled = true;
    dispatchParallelLayerTiles(f.dispatch);
    EXPECT_EQ(f.renderer.calls.load(), 2);
    EXPECT_EQ(f.results[2].state, 0);
}

TEST(RenderLayerTileDispatch, AnIndexPastTheSlotsFailsAndIsNotCopied)
{
    Fixture f(3, 4);
    f.dispatch.readyJobs = {0, 5, -1};
    const QList<RenderLayerTileResult> before = f.results;
    dispatchParallelLayerTiles(f.dispatch);
    EXPECT_EQ(f.counters.failedLayers, 2);
    EXPECT_EQ(f.counters.renderedLayers, 1);
    EXPECT_EQ(f.results.size(), 3);
    EXPECT_EQ(f.results[1].state, 0);
    EXPECT_EQ(f.results[2].state, 0);

    const RenderLayerTileJobOutcome outcome = executeLayerTileJob(f.dispatch, 5, nullptr);
    EXPECT_EQ(outcome.slot, 5);
    EXPECT_EQ(outcome.result.state, 4);
    EXPECT_EQ(outcome.result.diagnostic, QStringLiteral("state=failed;reason=invalid-result-index"));
    EXPECT_FALSE(outcome.offscreenRendered);
}

TEST(RenderLayerTileDispatch, ExecuteWithoutABackEndFailsWithTheJobsIdentity)
{
    Fixture f(2, 2);
    const RenderLayerTileJobOutcome outcome = executeLayerTileJob(f.dispatch, 1, nullptr);
    EXPECT_EQ(outcome.slot, 1);
    EXPECT_EQ(outcome.result.layerIndex, 1);
    EXPECT_EQ(outcome.result.tileIndex, 0);
    EXPECT_EQ(outcome.result.tileRect, QRect(0, 0, 8, 8));
    EXPECT_EQ(outcome.result.layerName, QStringLiteral("L1"));
    EXPECT_EQ(outcome.result.layerKind, QStringLiteral("vector"));
    EXPECT_TRUE(outcome.result.externalComplete);
    EXPECT_EQ(outcome.result.state, 4);
    EXPECT_EQ(outcome.result.diagnostic, QStringLiteral("state=failed;reason=missing-layer-backend"));

    QtPainterRenderBackend backend;
    f.renderer.incomplete = {{0, true}};
    const RenderLayerTileJobOutcome drawn = executeLayerTileJob(f.dispatch, 0, &backend);
    EXPECT_EQ(drawn.result.state, 1);
    EXPECT_TRUE(drawn.offscreenRendered);
    EXPECT_TRUE(drawn.externalIncomplete);
}

TEST(RenderLayerTileDispatch, SkiaComposeBackEndsFallBackPerJob)
{
    SkiaCpuRenderBackend cpu;
    SkiaGpuRenderBackend gpu;
    for (IRenderBackend* compose : {static_cast<IRenderBackend*>(&cpu), static_cast<IRenderBackend*>(&gpu)}) {
        Fixture f(3, 3);
        f.dispatch.composeBackend = compose;
        dispatchParallelLayerTiles(f.dispatch);
        EXPECT_EQ(f.counters.parallelBackendFallbacks, 3);
        EXPECT_EQ(f.counters.renderedLayers, 3);
        EXPECT_TRUE(f.log.details.last().contains(QStringLiteral(";backendFallbacks=3;")));
        EXPECT_TRUE(f.log.details.first().contains(QStringLiteral(";backend=") + compose->capabilities().name));
    }
}

TEST(RenderLayerTileDispatch, AThrowingLayerBecomesAFailedOutcome)
{
    Fixture f(3, 3);
    f.renderer.throwOnLayer = 2;
    dispatchParallelLayerTiles(f.dispatch);
    EXPECT_EQ(f.results[2].state, 4);
    EXPECT_EQ(f.results[2].diagnostic, QStringLiteral("state=failed;reason=parallel-worker-exception"));
    EXPECT_EQ(f.results[2].layerName, QStringLiteral("L2"));
    EXPECT_EQ(f.counters.renderedLayers, 2);
}

TEST(RenderLayerTileDispatch, ARefusedThreadFailsItsJobsAndJoinsTheOthers)
{
    HookGuard guard;
    Detail::setLayerTileThreadStartHook([](int position) {
        if (position == 2)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    Fixture f(4, 4);
    dispatchParallelLayerTiles(f.dispatch);
    EXPECT_EQ(f.renderer.calls.load(), 2);
    EXPECT_EQ(f.results[0].state, 1);
    EXPECT_EQ(f.results[1].state, 1);
    for (int i : {2, 3}) {
        EXPECT_EQ(f.results[i].state, 4) << i;
        EXPECT_EQ(f.results[i].diagnostic, QStringLiteral("state=failed;reason=parallel-worker-exception"));
    }
    EXPECT_EQ(f.counters.failedLayers, 2);
}

TEST(RenderLayerTileDispatch, ComposeMetricsAreAddedUnderTheMutex)
{
    RenderMetrics metrics;
    RenderComposeCounters counters;
    counters.schedulerDispatches = 2;
    counters.executedJobs = 5;
    counters.composes = 1;
    counters.cancelledLayers = 1;
    addComposeMetrics(&metrics, counters);
    EXPECT_EQ(metrics.layerTileSchedulerDispatchCount, 2);
    EXPECT_EQ(metrics.layerTileSchedulerJobCount, 5);
    EXPECT_EQ(metrics.layerTileSchedulerComposeCount, 1);
    EXPECT_EQ(metrics.layerTileSchedulerCancelledJobCount, 1);
    // No parallel dispatch on this tile: the parallel figures stay untouched.
    EXPECT_EQ(metrics.layerTileParallelCancelledJobCount, 0);

    counters.parallelDispatches = 1;
    counters.parallelLayerTileJobs = 4;
    counters.parallelBackendFallbacks = 3;
    addComposeMetrics(&metrics, counters);
    EXPECT_EQ(metrics.layerTileSchedulerDispatchCount, 4);
    EXPECT_EQ(metrics.layerTileSchedulerJobCount, 10);
    EXPECT_EQ(metrics.layerTileParallelDispatchCount, 1);
    EXPECT_EQ(metrics.layerTileParallelJobCount, 4);
    EXPECT_EQ(metrics.layerTileParallelBackendFallbackCount, 3);
    EXPECT_EQ(metrics.layerTileParallelCancelledJobCount, 1);
    addComposeMetrics(nullptr, counters);
}

} // namespace
} // namespace Vantrel::Viewer::Rendering
