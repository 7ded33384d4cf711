// Source-over compositing of 1,000 overlay tiles over basemap tiles with the
// intake's composite, beside the same blend done by QPainter::drawImage
// (CompositionMode_SourceOver) on QImage::Format_RGBA8888.

#include "globe/renderer/TileIntake.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <random>
#include <vector>

namespace {

using Vantrel3D::GlobeRuntime::kTileBytes;
using Vantrel3D::GlobeRuntime::kTilePixels;
using Vantrel3D::GlobeRuntime::TileIntake;
using Tile = Vantrel3D::GlobeRuntime::DecodedTile;

constexpr int kPairs = 1000;

// Four distinct random tiles reused cyclically keep the set small in memory.
std::vector<Tile> randomTiles(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Tile> tiles(4);
    for (Tile& tile : tiles) {
        tile.bytes.resize(kTileBytes);
        for (std::uint8_t& b : tile.bytes) {
            b = std::uint8_t(byte(random));
        }
    }
    return tiles;
}

double threadCpuNow()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_TileIntakeComposite(benchmark::State& state)
{
    const std::vector<Tile> overlays = randomTiles(1);
    const std::vector<Tile> bases = randomTiles(2);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            Tile r = TileIntake::composite(overlays[std::size_t(i) % 4], bases[std::size_t(i) % 4]);
            benchmark::DoNotOptimize(r.bytes.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// Called from a thread outside QThreadPool::globalInstance(), Qt's raster
// engine splits a tile's blend into row bands run on that pool and waits for
// them: timed there, the row measures the hand-off and the pool's scheduling
// as much as the blend. On a thread of the pool it blends in place: the tiles
// are drawn there, as QtConcurrent::run would draw them, and timed on that
// thread, so both rows time blending on the thread that asks for it.
void BM_QPainterSourceOver(benchmark::State& state)
{
    const std::vector<Tile> overlays = randomTiles(1);
    const std::vector<Tile> bases = randomTiles(2);
    const auto image = [](const Tile& tile) {
        return QImage(tile.bytes.data(), kTilePixels, kTilePixels, QImage::Format_RGBA8888);
    };
    const auto drawPairs = [&] {
        for (int i = 0; i < kPairs; ++i) {
            QImage result = image(bases[std::size_t(i) % 4]).copy(); // the composite returns a copy too
            QPainter painter(&result);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(0, 0, image(overlays[std::size_t(i) % 4]));
            painter.end();
            benchmark::DoNotOptimize(result.constBits());
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    double threadCpuSeconds = 0.0;
    for (auto _ : state) {
        double seconds = 0.0;
        pool->start([&] {
            const double cpuStart = threadCpuNow();
            const auto start = std::chrono::steady_clock::now();
            drawPairs();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            threadCpuSeconds += threadCpuNow() - cpuStart;
        });
        pool->waitForDone();
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
    // Equal to the wall time on an idle core: no blend left the drawing thread.
    state.counters["drawing_thread_cpu_ms"]
        = benchmark::Counter(threadCpuSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_TileIntakeComposite)->Unit(benchmark::kMillisecond);
// The process's CPU time: the calling thread only waits for the pool thread.
BENCHMARK(BM_QPainterSourceOver)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();

} // namespace
