// selectTileLod on a 10000-tile quadtree for 1000 camera poses. No peer library
// implements this selection, so a plain recursive frustum walk over the same
// nodes is the reference.
#include "viewer3d/tiles/TileLodSelection.h"

#include "TileBenchQuadtree.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <random>

using namespace Vantrel3D;

namespace {

void selectTiles(benchmark::State& state)
{
    const std::vector<TileLodCamera> cameras = TileBenchQuadtree::poses(1000);
    const std::atomic<bool> cancel{false};
    std::size_t pose = 0;
    std::size_t selected = 0;
    for (auto _ : state) {
        const TileLodSelection s = selectTileLod(TileBenchQuadtree::quadtree(), cameras[pose++ % cameras.size()], cancel, 256);
        selected += s.tiles.size();
        benchmark::DoNotOptimize(s.visited);
    }
    state.counters["tilesPerSelection"] = double(selected) / double(state.iterations());
}

// The reference: visit every node whose sphere meets the six planes.
std::size_t frustumWalk(const TileLodIndex& index, std::size_t i, const Vec3d& eye, const Vec3d (&planes)[4],
                        const Vec3d& f, double nearDistance, double farDistance)
{
    const TileLodNode& n = index.nodes[i];
    const Vec3d d{n.centre.x - eye.x, n.centre.y - eye.y, n.centre.z - eye.z};
    auto dot = [](const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const double along = dot(d, f);
    if (along - nearDistance < -n.radius || farDistance - along < -n.radius)
        return 0;
    for (const Vec3d& p : planes) {
        if (dot(d, p) < -n.radius)
            return 0;
    }
    std::size_t count = 1;
    for (const std::uint64_t child : n.children)
        count += frustumWalk(index, child, eye, planes, f, nearDistance, farDistance);
    return count;
}

void plainFrustumWalk(benchmark::State& state)
{
    const std::vector<TileLodCamera> cameras = TileBenchQuadtree::poses(1000);
    std::size_t pose = 0;
    for (auto _ : state) {
        const TileLodCamera& c = cameras[pose++ % cameras.size()];
        const double fl = std::hypot(c.forward.x, c.forward.y, c.forward.z);
        const Vec3d f{c.forward.x / fl, c.forward.y / fl, c.forward.z / fl};
        Vec3d r{f.y * c.up.z - f.z * c.up.y, f.z * c.up.x - f.x * c.up.z, f.x * c.up.y - f.y * c.up.x};
        const double rl = std::hypot(r.x, r.y, r.z);
        r = {r.x / rl, r.y / rl, r.z / rl};
        const Vec3d u{r.y * f.z - r.z * f.y, r.z * f.x - r.x * f.z, r.x * f.y - r.y * f.x};
        const double t = std::tan(c.verticalFovDegrees * M_PI / 360), tx = t * c.aspect;
        auto unit = [](Vec3d v) {
            const double l = std::hypot(v.x, v.y, v.z);
            return Vec3d{v.x / l, v.y / l, v.z / l};
        };
        const Vec3d planes[4] = {unit({r.x + tx * f.x, r.y + tx * f.y, r.z + tx * f.z}),
                                 unit({tx * f.x - r.x, tx * f.y - r.y, tx * f.z - r.z}),
                                 unit({u.x + t * f.x, u.y + t * f.y, u.z + t * f.z}),
                                 unit({t * f.x - u.x, t * f.y - u.y, t * f.z - u.z})};
        benchmark::DoNotOptimize(frustumWalk(TileBenchQuadtree::quadtree(), 0, c.eye, planes, f, c.nearDistance, c.farDistance));
    }
}

} // namespace

BENCHMARK(selectTiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainFrustumWalk)->Unit(benchmark::kMicrosecond);
