// 2,000 tiles of a reader that spends 2 ms of CPU per tile: through a local
// tile source with 6 workers (at most 32 keys outstanding, drained by the
// owner as a renderer would), beside QtConcurrent::mapped over the same keys
// and reader on a 6-thread pool.
#include "globe/tiles/LocalTileSource.h"

#include <benchmark/benchmark.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Vantrel3D::GlobeRuntime::DecodedTile;
using Vantrel3D::GlobeRuntime::LocalTileSource;
using Vantrel3D::GlobeRuntime::TileKey;
using Vantrel3D::GlobeRuntime::kTileBytes;

constexpr int Tiles = 2000;
constexpr int Workers = 6;

// 2 ms of arithmetic, then a filled tile.
DecodedTile cpuRead(TileKey key)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    std::uint32_t h = std::uint32_t(key.x * 2654435761u) ^ std::uint32_t(key.y);
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 64; ++i)
            h = h * 1664525u + 1013904223u;
    }
    return DecodedTile{key, std::vector<std::uint8_t>(kTileBytes, std::uint8_t(h))};
}

std::vector<TileKey> benchKeys()
{
    std::vector<TileKey> keys;
    keys.reserve(Tiles);
    for (int i = 0; i < Tiles; ++i)
        keys.push_back(TileKey{14, i % 64, i / 64});
    return keys;
}

void BM_LocalTileSource(benchmark::State& state)
{
    const std::vector<TileKey> keys = benchKeys();
    for (auto _ : state) {
        LocalTileSource source([](TileKey key, const std::atomic<bool>&) { return cpuRead(key); }, Workers);
        std::size_t next = 0;
        std::size_t received = 0;
        while (received < keys.size()) {
            while (next < keys.size() && source.request(keys[next]))
                ++next;
            const std::vector<DecodedTile> tiles = source.drain();
            received += tiles.size();
            if (tiles.empty())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        benchmark::DoNotOptimize(received);
    }
    LocalTileSource::waitForStoppedWorkers();
    state.SetItemsProcessed(state.iterations() * Tiles);
}

void BM_QtConcurrentMapped(benchmark::State& state)
{
    const std::vector<TileKey> keys = benchKeys();
    QThreadPool pool;
    pool.setMaxThreadCount(Workers);
    for (auto _ : state) {
        QFuture<DecodedTile> future = QtConcurrent::mapped(&pool, keys, cpuRead);
        future.waitForFinished();
        benchmark::DoNotOptimize(future.resultCount());
    }
    state.SetItemsProcessed(state.iterations() * Tiles);
}

// mapped keeps all 2,000 tiles (500 MiB) until the end; with a counting
// reduction the tiles are dropped as they come, as the source's owner does.
void BM_QtConcurrentMappedReduced(benchmark::State& state)
{
    const std::vector<TileKey> keys = benchKeys();
    QThreadPool pool;
    pool.setMaxThreadCount(Workers);
    for (auto _ : state) {
        QFuture<int> future = QtConcurrent::mappedReduced(&pool, keys, cpuRead,
            [](int& count, const DecodedTile&) { ++count; });
        benchmark::DoNotOptimize(future.result());
    }
    state.SetItemsProcessed(state.iterations() * Tiles);
}

BENCHMARK(BM_LocalTileSource)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtConcurrentMapped)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtConcurrentMappedReduced)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
