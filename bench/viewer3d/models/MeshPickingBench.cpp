// pickPlacedModel against Embree 3 on the same seeded triangle soups of 10k,
// 100k and 1M triangles in one run. A pick walks every triangle once with no
// index, so its peer is what Embree needs for one ray on a fresh mesh: the
// scene build plus one rtcIntersect1 (the device is made once, outside the
// timing); the ray alone on a built scene is timed too. Both sides see the
// same ray, and their hits are compared once before timing.
#include "support/viewer3d/models/MeshPickingFixtures.h"
#include "viewer3d/models/MeshPicking.h"
#include "viewer3d/models/TileFeatureStyle.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

using Vantrel3D::PickedVertex;
using Vantrel3D::PlacedModel;
using Vantrel3D::PlacedModelPick;
using Vantrel3D::Vec3f;
using Vantrel3DTest::MeshPickingCorner;
using Vantrel3DTest::MeshPickingEmbreeScene;

namespace {

constexpr float kFarthest = 1000.0f;

struct Soup {
    std::vector<MeshPickingCorner> corners;
    PlacedModel model;
};

const Soup& soupOf(std::size_t triangles)
{
    static std::map<std::size_t, std::unique_ptr<Soup>> soups;
    auto& slot = soups[triangles];
    if (!slot) {
        slot = std::make_unique<Soup>();
        slot->corners = Vantrel3DTest::meshPickingTriangleSoup(triangles, 20260190 + triangles);
        slot->model = Vantrel3DTest::meshPickingModelOf(slot->corners);
    }
    return *slot;
}

// A ray from above the soup down through it, slightly slanted.
const MeshPickingCorner kOrigin{3.0f, -2.0f, 200.0f};
const MeshPickingCorner kDirection = [] {
    const float x = -3.0f, y = 4.0f, z = -200.0f;
    const float length = std::sqrt(x * x + y * y + z * z);
    return MeshPickingCorner{x / length, y / length, z / length};
}();

PlacedModelPick pickOnce(const PlacedModel& model, PickedVertex* picked)
{
    return Vantrel3D::pickPlacedModel(model, Vec3f{kOrigin[0], kOrigin[1], kOrigin[2]},
                                      Vec3f{kDirection[0], kDirection[1], kDirection[2]}, 0.0, kFarthest, 1.0f,
                                      picked, Vantrel3D::TileFeatureStyle{}, nullptr, Vantrel3D::PickTriangleFilter{});
}

RTCDevice sharedDevice()
{
    static RTCDevice device = rtcNewDevice(nullptr);
    return device;
}

// Both sides must find the same triangle at the same distance.
void checkAgreement(const Soup& soup)
{
    static std::map<std::size_t, bool> checked;
    if (checked[soup.corners.size()])
        return;
    checked[soup.corners.size()] = true;
    PickedVertex picked;
    const PlacedModelPick ours = pickOnce(soup.model, &picked);
    const MeshPickingEmbreeScene scene(soup.corners, sharedDevice());
    const auto theirs = scene.intersect(kOrigin, kDirection, kFarthest);
    if (ours.hit != theirs.has_value()
        || (ours.hit
            && (picked.vertex / 3 != theirs->triangle
                || std::abs(ours.distance - theirs->distance) > 1e-4 * theirs->distance))) {
        std::fprintf(stderr, "mesh picking and Embree disagree on %zu corners\n", soup.corners.size());
        std::abort();
    }
}

void BM_PickPlacedModel(benchmark::State& state)
{
    const Soup& soup = soupOf(std::size_t(state.range(0)));
    checkAgreement(soup);
    for (auto _ : state) {
        const PlacedModelPick pick = pickOnce(soup.model, nullptr);
        benchmark::DoNotOptimize(pick);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EmbreeBuildAndFirstRay(benchmark::State& state)
{
    const Soup& soup = soupOf(std::size_t(state.range(0)));
    checkAgreement(soup);
    for (auto _ : state) {
        const MeshPickingEmbreeScene scene(soup.corners, sharedDevice());
        auto hit = scene.intersect(kOrigin, kDirection, kFarthest);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EmbreeRayOnly(benchmark::State& state)
{
    const Soup& soup = soupOf(std::size_t(state.range(0)));
    checkAgreement(soup);
    const MeshPickingEmbreeScene scene(soup.corners, sharedDevice());
    for (auto _ : state) {
        auto hit = scene.intersect(kOrigin, kDirection, kFarthest);
        benchmark::DoNotOptimize(hit);
    }
}

} // namespace

BENCHMARK(BM_PickPlacedModel)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmbreeBuildAndFirstRay)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmbreeRayOnly)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
