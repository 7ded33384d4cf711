// One tile selection pass (selectWithinBudget) per camera pose along a
// flight path of 1,000 poses: from 2 radii out over Europe down to 300 m
// above the Alps, pitching up to the horizon on the way, over a blank
// basemap so that the quadtree refines by error alone. The colour cache
// persists between poses and is evicted after each pass as a frame does;
// only the passes are timed. No peer: time per pass and tiles selected per
// pass.

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/TileResidency.h"
#include "globe/renderer/TileSelection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Key = Vantrel3D::GlobeRuntime::TileKey;

constexpr int kPoses = 1000;
constexpr double kAspect = 1280.0 / 800.0;

std::vector<SurfaceCamera> flightPath()
{
    std::vector<SurfaceCamera> path;
    path.reserve(kPoses);
    for (int i = 0; i < kPoses; ++i) {
        const double t = double(i) / (kPoses - 1);
        SurfaceCamera camera;
        camera.target = unitVector(-5.0 + 15.0 * t, 50.0 - 4.0 * t);
        camera.distance = 2.0 * std::pow(300.0 / 6378137.0 / 2.0, t); // geometric descent
        camera.pitch = 1.35 * t;
        camera.heading = 0.5 * t;
        path.push_back(camera);
    }
    return path;
}

TileSelection::View viewOf(const SurfaceCamera& camera)
{
    const SurfaceCameraPose pose = surfaceCameraPose(camera);
    const FrameClipPlanes clip = frameClipPlanes(camera.distance, camera.pitch, false);
    const double tanHalfFov = std::tan(std::numbers::pi / 8.0);
    TileSelection::View view;
    view.eye = pose.eye;
    view.planes = frustumPlanes(pose, kAspect, tanHalfFov, clip.nearPlane, clip.farPlane);
    view.viewportHeight = 800.0f;
    view.tanHalfFov = float(tanHalfFov);
    return view;
}

void BM_SelectWithinBudgetAlongFlight(benchmark::State& state)
{
    std::vector<TileSelection::View> views;
    for (const SurfaceCamera& camera : flightPath()) {
        views.push_back(viewOf(camera));
    }
    double selected = 0.0;
    double limit = TileSelection::kMaxSSE;
    for (auto _ : state) {
        TileSelection::Tiles tiles;
        TileSelection::Substitutes substitutes;
        std::vector<Key> selection;
        std::uint64_t frame = 0;
        double seconds = 0.0;
        for (const TileSelection::View& view : views) {
            ++frame;
            TileSelection pass(tiles, substitutes, limit);
            pass.view = view;
            pass.settings.frameCount = frame;
            pass.settings.blankBasemap = true;
            const auto start = std::chrono::steady_clock::now();
            pass.selectWithinBudget(selection);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            selected += double(selection.size());
            for (const Key& key : TileResidency::colourVictims(tiles, frame, false)) {
                tiles.erase(key);
            }
        }
        benchmark::DoNotOptimize(selection.data());
        state.SetIterationTime(seconds);
        limit = TileSelection::kMaxSSE; // the next flight starts fresh
    }
    const double passes = double(state.iterations()) * kPoses;
    state.SetItemsProcessed(std::int64_t(passes));
    state.counters["selected"] = selected / passes;
    state.counters["timePerPass"] = benchmark::Counter(passes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SelectWithinBudgetAlongFlight)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
