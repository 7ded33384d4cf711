// Frame time of the runtime globe at a fixed view: 2.5 radii above (1, 0, 0),
// 1024 x 768, atmosphere and sunlight on, the zoom-2 tiles textured with a
// 256 x 256 checker and raised by a Terrarium ramp, after the tiles settled.
// CPU time inside startNextFrame and GPU time from the frame's timestamps,
// as p50 and p95 over the timed frames. No peer: a report only. Run it
// under xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "bench/globe/renderer/FixedViewTiles.h"
#include "bench/globe/renderer/RuntimeBenchWindow.h"

#include "globe/tiles/DecodedTile.h"

#include <cstdint>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Key = Vantrel3D::GlobeRuntime::TileKey;

RuntimeWindow* shownWindow = nullptr;

using FixedViewTiles::checker;
using FixedViewTiles::ramp;

Vantrel3D::GlobeRuntime::DecodedTile readerTile(Key key, const std::vector<std::uint8_t>& pixels)
{
    return {key, pixels};
}

void BM_GlobeFrameFixedView(benchmark::State& state)
{
    VulkanRuntimeRenderer* renderer = RuntimeBench::rendererOf(shownWindow);
    if (renderer == nullptr || !renderer->resourcesReady()) {
        state.SkipWithError("needs xcb and Vulkan");
        return;
    }
    RuntimeWindow& window = *shownWindow;
    // Until the tile intake and selection of the renderer land, the tiles of
    // the view are installed directly; the frame then draws them as settled.
    std::vector<Key> keys;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            keys.push_back(Key{2, x, y});
            renderer->setTileTextureForTesting(keys.back(), false, checker());
            renderer->setTileTextureForTesting(keys.back(), true, ramp());
        }
    }
    renderer->setSelectionHookForTesting([keys](std::vector<Key>& selection) { selection = keys; });
    const auto oneFrame = [&window] {
        const std::uint64_t target = window.frameCount() + 1;
        window.requestUpdate();
        return RuntimeBench::waitFor([&] { return window.frameCount() >= target; }, 20000);
    };
    for (int i = 0; i < 5; ++i) {
        oneFrame();
    }
    renderer->resetFrameIntervals();
    for (auto _ : state) {
        if (!oneFrame()) {
            state.SkipWithError("frame timed out");
            return;
        }
    }
    // A slot's timestamps are read when the slot comes round again.
    for (int i = 0; i < 3; ++i) {
        oneFrame();
    }
    const RuntimeRenderer::FrameProfile profile = renderer->frameProfile();
    state.counters["cpu_p50_ms"] = profile.cpu.p50;
    state.counters["cpu_p95_ms"] = profile.cpu.p95;
    state.counters["gpu_p50_ms"] = profile.gpu.p50;
    state.counters["gpu_p95_ms"] = profile.gpu.p95;
    state.counters["gpu_frames"] = double(profile.gpu.samples);
    state.counters["tiles"] = double(renderer->selectionSize());
}
BENCHMARK(BM_GlobeFrameFixedView)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    RuntimeOptions options;
    options.networkEnabled = false;
    options.frameProfiling = true;
    options.atmosphereEnabled = true;
    options.sunlightEnabled = true;
    options.basemap = -1;
    const std::vector<std::uint8_t> imagery = checker();
    const std::vector<std::uint8_t> elevation = ramp();
    options.localImagery = [imagery](Key key, const std::atomic<bool>&) { return readerTile(key, imagery); };
    options.localElevation = [elevation](Key key, const std::atomic<bool>&) { return readerTile(key, elevation); };
    SurfaceCamera camera;
    camera.target = Vec3{1.0, 0.0, 0.0};
    camera.distance = 2.5;
    options.initialCamera = camera;
    return RuntimeBench::runWithWindow(argc, argv, options, 1024, 768, shownWindow);
}
