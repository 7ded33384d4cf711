// Dispatch of 64 small tile tasks: the viewer's render worker pool (four
// workers taking tiles from a shared counter, as the per-tile render step
// does) against QThreadPool with four threads and one QtConcurrent::run per tile.
#include "viewer/render/RenderWorkerPool.h"

#include <benchmark/benchmark.h>

#include <QFuture>
#include <QList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdint>

using Vantrel::Viewer::Rendering::RenderWorkerPool;

namespace {

constexpr int TileCount = 64;

// A small tile's worth of work: a 32 x 32 pass of integer arithmetic.
std::uint32_t tileWork(int tile)
{
    std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(tile);
    for (int i = 0; i < 32 * 32; ++i)
        h = (h ^ static_cast<std::uint32_t>(i)) * 16777619u;
    return h;
}

void BM_RenderWorkerPoolRun(benchmark::State& state)
{
    RenderWorkerPool pool(4);
    std::atomic<std::uint32_t> sink{0};
    for (auto _ : state) {
        std::atomic<int> next{0};
        pool.run(TileCount, [&](std::int32_t, RenderWorkerPool::BackendSlot&) {
            for (int tile = next++; tile < TileCount; tile = next++)
                sink += tileWork(tile);
        });
    }
    benchmark::DoNotOptimize(sink.load());
    state.SetItemsProcessed(state.iterations() * TileCount);
}
BENCHMARK(BM_RenderWorkerPoolRun)->UseRealTime();

void BM_QtConcurrentRun(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    pool.setExpiryTimeout(-1);
    std::atomic<std::uint32_t> sink{0};
    QList<QFuture<void>> futures;
    futures.reserve(TileCount);
    for (auto _ : state) {
        futures.clear();
        for (int tile = 0; tile < TileCount; ++tile)
            futures.append(QtConcurrent::run(&pool, [&sink, tile] { sink += tileWork(tile); }));
        for (QFuture<void>& future : futures)
            future.waitForFinished();
    }
    benchmark::DoNotOptimize(sink.load());
    state.SetItemsProcessed(state.iterations() * TileCount);
}
BENCHMARK(BM_QtConcurrentRun)->UseRealTime();

} // namespace
