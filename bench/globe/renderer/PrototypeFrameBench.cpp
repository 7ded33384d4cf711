// Frame time of the prototype globe at the runtime frame benchmark's fixed
// view (globe_frame_fixed_view): 2.5 radii above (1, 0, 0), 1024 x 768,
// atmosphere on, the same checker imagery and Terrarium ramp from local
// readers, after the tiles settled. The prototype has no frame timestamps:
// the figure is the wall time from requestUpdate to the recorded frame.
// A report beside the runtime's figure, no peer. Run it under
// xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "bench/globe/renderer/FixedViewTiles.h"

#include "globe/renderer/prototype/GlobeHttpWindow.h"
#include "support/EventWait.h"
#include "support/VulkanBenchWindow.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

GlobeHttpWindow* shownWindow = nullptr;

bool oneFrame(GlobeHttpWindow& window)
{
    const std::uint64_t target = window.frameCount() + 1;
    window.requestUpdate();
    return Vantrel::Support::waitForEvents([&] { return window.frameCount() >= target; }, 20000);
}

void BM_GlobePrototypeFrame(benchmark::State& state)
{
    if (shownWindow == nullptr) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    GlobeHttpWindow& window = *shownWindow;
    // Settle: every selected tile read and uploaded, then a few quiet frames.
    std::uint32_t read = 0;
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 20; ++i) {
        oneFrame(window);
        const std::uint32_t now = window.localTilesCompleted() + window.localElevationCompleted();
        quiet = now == read && !window.localImageryPending() && !window.localElevationPending() ? quiet + 1 : 0;
        read = now;
    }
    for (auto _ : state) {
        if (!oneFrame(window)) {
            state.SkipWithError("frame timed out");
            return;
        }
    }
    const QRegularExpressionMatch drawn = QRegularExpression(QStringLiteral("(\\d+) drawn")).match(window.title());
    state.counters["tiles"] = drawn.hasMatch() ? drawn.captured(1).toDouble() : -1.0;
    state.counters["tiles_read"] = double(read);
}
BENCHMARK(BM_GlobePrototypeFrame)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    GlobeOptions options;
    options.networkEnabled = false;
    const std::vector<std::uint8_t> imagery = FixedViewTiles::checker();
    const std::vector<std::uint8_t> elevation = FixedViewTiles::ramp();
    options.localImagery = [imagery](TileKey key, const std::atomic<bool>&) { return DecodedTile{key, imagery}; };
    options.localElevation = [elevation](TileKey key, const std::atomic<bool>&) {
        return DecodedTile{key, elevation};
    };
    options.initialCamera.target = {1.0, 0.0, 0.0};
    options.initialCamera.distance = 2.5;
    return Vantrel::Support::runBenchmarksWithWindow(
        argc, argv, shownWindow, [&] { return std::make_unique<GlobeHttpWindow>(options); },
        [](GlobeHttpWindow& window) { return window.frameCount() > 0; }, 1024, 768, 60000);
}
