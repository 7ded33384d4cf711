// Latency of dropping every worker's back end on an idle 4-thread render pool,
// against the obvious alternative: tearing down and recreating a QThreadPool
// of four started threads.
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderWorkerPool.h"

#include <benchmark/benchmark.h>

#include <QThreadPool>

#include <memory>

using namespace Vantrel::Viewer::Rendering;

namespace {

void BM_RenderWorkerPoolReset(benchmark::State& state)
{
    RenderWorkerPool pool(4);
    for (auto _ : state) {
        state.PauseTiming();
        pool.run(4, [](std::int32_t, RenderWorkerPool::BackendSlot& slot) {
            slot = std::make_unique<QtPainterRenderBackend>();
        });
        state.ResumeTiming();
        pool.resetWorkerBackends();
    }
}
BENCHMARK(BM_RenderWorkerPoolReset)->UseRealTime();

void BM_QThreadPoolRecreate(benchmark::State& state)
{
    for (auto _ : state) {
        auto pool = std::make_unique<QThreadPool>();
        pool->setMaxThreadCount(4);
        for (int i = 0; i < 4; ++i)
            pool->start([] {});
        pool->waitForDone();
        pool.reset();
    }
}
BENCHMARK(BM_QThreadPoolRecreate)->UseRealTime();

} // namespace
