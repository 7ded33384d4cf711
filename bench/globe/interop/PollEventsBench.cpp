// Pushes and polls 1,000,000 events through one globe event queue: each
// iteration queues a non-coalescing event and writes the oldest as JSON
// into a caller buffer (time per event; no peer).
#include "globe/interop/GlobeEventQueue.h"

#include <benchmark/benchmark.h>

#include <QJsonObject>

#include <array>

using namespace Vantrel3D::GlobeRuntime::Interop;

static void BM_PushAndPollEvents(benchmark::State& state)
{
    const QJsonObject data{{QStringLiteral("layerId"), QStringLiteral("b7e1c1d0-roads")},
                           {QStringLiteral("visible"), true}};
    const QString type = QStringLiteral("layerChanged");
    std::array<char, 512> buffer{};
    std::uint32_t required = 0;
    for (auto _ : state) {
        GlobeEventQueue queue;
        for (int i = 0; i < 1000000; ++i) {
            queue.push(type, data);
            // Keep a few events waiting, as a host polling once a frame does.
            if (i % 4 == 3) {
                for (int k = 0; k < 4; ++k)
                    benchmark::DoNotOptimize(queue.poll(buffer.data(), std::uint32_t(buffer.size()), &required));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_PushAndPollEvents)->Unit(benchmark::kMillisecond);

// Camera updates between polls: each push replaces the pending one.
static void BM_CoalescedCameraEvents(benchmark::State& state)
{
    const QJsonObject data{{QStringLiteral("longitude"), 12.5}, {QStringLiteral("latitude"), 48.1}};
    const QString type = QStringLiteral("cameraChanged");
    std::array<char, 512> buffer{};
    std::uint32_t required = 0;
    for (auto _ : state) {
        GlobeEventQueue queue;
        queue.push(QStringLiteral("closeRequested"), {});
        for (int i = 0; i < 1000000; ++i) {
            queue.push(type, data);
            if (i % 16 == 15)
                benchmark::DoNotOptimize(queue.poll(buffer.data(), std::uint32_t(buffer.size()), &required));
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_CoalescedCameraEvents)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
