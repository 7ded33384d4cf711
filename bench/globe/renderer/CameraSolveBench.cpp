// The anchored-pan solver (solveCameraForAnchor) over 10,000 seeded cases:
// cameras from 100 m to 1,000 km above the ground, pitched up to 1.2 rad,
// an anchor on the ground in view and a window point up to 40 pixels from
// where it shows. No peer: time per solve, and the share that succeeds.

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;

// The solver and projection are internal to the renderer.
struct CameraGeometry : VulkanRuntimeRenderer {
    using VulkanRuntimeRenderer::projectToScreen;
    using VulkanRuntimeRenderer::solveCameraForAnchor;
};

struct SolveCase {
    SurfaceCamera camera;
    Vec3 anchor;
    QPointF screen;
};

constexpr int kCases = 10000;
const QSizeF kViewport(1280.0, 800.0);

std::vector<SolveCase> makeCases()
{
    std::mt19937_64 random(264);
    std::uniform_real_distribution<double> longitude(-180.0, 180.0);
    std::uniform_real_distribution<double> latitude(-80.0, 80.0);
    std::uniform_real_distribution<double> logDistance(std::log(100.0), std::log(1e6));
    std::uniform_real_distribution<double> pitch(0.0, 1.2);
    std::uniform_real_distribution<double> heading(-3.14159, 3.14159);
    std::uniform_real_distribution<double> spread(-0.3, 0.3);
    std::uniform_real_distribution<double> offset(-40.0, 40.0);
    std::vector<SolveCase> cases;
    cases.reserve(kCases);
    while (int(cases.size()) < kCases) {
        SolveCase c;
        c.camera.target = unitVector(longitude(random), latitude(random));
        c.camera.distance = std::exp(logDistance(random)) / 6378137.0;
        c.camera.pitch = pitch(random);
        c.camera.heading = heading(random);
        const Vec3 east = localEast(c.camera.target);
        const Vec3 north = localNorth(c.camera.target);
        const double a = spread(random) * c.camera.distance;
        const double b = spread(random) * c.camera.distance;
        c.anchor = normalized(Vec3{c.camera.target.x + a * east.x + b * north.x,
            c.camera.target.y + a * east.y + b * north.y, c.camera.target.z + a * east.z + b * north.z});
        const auto at = CameraGeometry::projectToScreen(c.camera, c.anchor, kViewport);
        if (!at) {
            continue;
        }
        c.screen = *at + QPointF(offset(random), offset(random));
        cases.push_back(c);
    }
    return cases;
}

void BM_SolveCameraForAnchor(benchmark::State& state)
{
    const std::vector<SolveCase> cases = makeCases();
    std::size_t next = 0;
    std::int64_t solved = 0;
    std::int64_t solves = 0;
    for (auto _ : state) {
        const SolveCase& c = cases[next];
        next = next + 1 == cases.size() ? 0 : next + 1;
        SurfaceCamera camera = c.camera;
        solved += CameraGeometry::solveCameraForAnchor(camera, c.anchor, c.screen, kViewport) ? 1 : 0;
        ++solves;
        benchmark::DoNotOptimize(camera);
    }
    state.SetItemsProcessed(solves);
    state.counters["solved"] = solves > 0 ? double(solved) / double(solves) : 0.0;
}
BENCHMARK(BM_SolveCameraForAnchor)->Iterations(10 * kCases);

} // namespace
