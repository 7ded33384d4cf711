// Round trips of a small task on the render worker pool (4 threads) against
// QThreadPool::start x4 + waitForDone for the same work, and the cost of one
// dispatched layer tile job (thread start + back-end creation).
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderLayerTileDispatch.h"
#include "viewer/render/RenderLayerTileScheduler.h"
#include "viewer/render/RenderWorkerPool.h"

#include <benchmark/benchmark.h>

#include <QThreadPool>

#include <atomic>

using namespace Vantrel::Viewer::Rendering;

namespace {

// A few hundred nanoseconds of work per participant.
void smallWork(std::atomic<std::uint64_t>& sink)
{
    std::uint64_t x = 1469598103934665603ull;
    for (int i = 0; i < 64; ++i)
        x = (x ^ static_cast<std::uint64_t>(i)) * 1099511628211ull;
    sink.fetch_add(x, std::memory_order_relaxed);
}

void BM_RenderWorkerPoolRun(benchmark::State& state)
{
    RenderWorkerPool pool(4);
    std::atomic<std::uint64_t> sink{0};
    for (auto _ : state)
        pool.run(4, [&](std::int32_t, RenderWorkerPool::BackendSlot&) { smallWork(sink); });
    benchmark::DoNotOptimize(sink.load());
    state.SetItemsProcessed(state.iterations());
}

void BM_QThreadPoolStartWait(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    std::atomic<std::uint64_t> sink{0};
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i)
            pool.start([&] { smallWork(sink); });
        pool.waitForDone();
    }
    benchmark::DoNotOptimize(sink.load());
    state.SetItemsProcessed(state.iterations());
}

// One ready job per dispatch; the fake renderer draws nothing, so the time
// is the thread start, the back-end creation and the fold.
void BM_DispatchOneLayerTileJob(benchmark::State& state)
{
    RenderLayerTilePlan plan;
    plan.layers = plan.visibleLayers = plan.tiles = plan.layerTileJobs = plan.composeJobs = 1;
    plan.jobs.append({0, 0, QRect(0, 0, 256, 256), QStringLiteral("L"), QStringLiteral("vector")});
    plan.composes.append({0, QRect(0, 0, 256, 256), {0}, false});
    RenderContext context;
    QtPainterRenderBackend compose;
    for (auto _ : state) {
        QList<RenderLayerTileResult> results = makeLayerTileResultSlots(plan);
        RenderComposeCounters counters;
        RenderLayerTileParallelDispatch dispatch;
        dispatch.readyJobs = {0};
        dispatch.decision.workers = 1;
        dispatch.composeBackend = &compose;
        dispatch.plan = &plan;
        dispatch.tileContext = &context;
        dispatch.results = &results;
        dispatch.counters = &counters;
        dispatch.renderLayerTileOffscreen = [](IRenderBackend&, const RenderLayerTileJob&, const RenderContext&) {
            RenderLayerTileResult result;
            result.state = 2;
            return result;
        };
        dispatchParallelLayerTiles(dispatch);
        benchmark::DoNotOptimize(counters.parallelLayerTileJobs);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_RenderWorkerPoolRun)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QThreadPoolStartWait)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DispatchOneLayerTileJob)->Unit(benchmark::kMicrosecond);
