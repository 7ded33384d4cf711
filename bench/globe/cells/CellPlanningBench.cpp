// Cost per call of the cell planning functions over 10,000 random views
// (seeded): the fine-level plan and the cover of each view's footprint, and
// the horizon coverage of each camera. No peer; the aim is well under 50 µs
// per view.
#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorCellKeys.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;

struct PlanningView {
    SurfaceCamera camera;
    GeoBox footprint;
};

const std::vector<PlanningView>& planningViews()
{
    static const std::vector<PlanningView> views = [] {
        std::mt19937 random(234);
        std::uniform_real_distribution<double> lon(-180.0, 180.0);
        std::uniform_real_distribution<double> lat(-80.0, 80.0);
        std::lognormal_distribution<double> distance(std::log(0.003), 1.5);
        std::uniform_real_distribution<double> pitch(0.0, 1.2);
        std::uniform_real_distribution<double> heading(0.0, 6.283185307179586);
        std::vector<PlanningView> result;
        while (result.size() < 10000) {
            PlanningView view;
            view.camera.target = unitVector(lon(random), lat(random));
            view.camera.distance = std::min(distance(random), 2.0);
            view.camera.pitch = pitch(random);
            view.camera.heading = heading(random);
            const SurfaceCameraPose pose = surfaceCameraPose(view.camera);
            const auto box = frustumFootprintBounds(pose.eye, cornerRays(pose, 1.6), 1.0);
            if (!box) {
                continue;
            }
            view.footprint = *box;
            result.push_back(view);
        }
        return result;
    }();
    return views;
}

void BM_PlanFineCells(benchmark::State& state)
{
    const auto& views = planningViews();
    std::size_t i = 0;
    std::size_t cells = 0;
    for (auto _ : state) {
        const auto plan = planFineCells(views[i].footprint, 100, 25, 6);
        cells += plan.size();
        benchmark::DoNotOptimize(plan.data());
        i = (i + 1) % views.size();
    }
    state.counters["cells/view"] = double(cells) / double(state.iterations());
}
BENCHMARK(BM_PlanFineCells)->Unit(benchmark::kMicrosecond);

void BM_CoverQueryCells(benchmark::State& state)
{
    const auto& views = planningViews();
    std::size_t i = 0;
    std::size_t cells = 0;
    for (auto _ : state) {
        const auto cover = coverQueryCells(views[i].footprint, 100, 16);
        cells += cover.size();
        benchmark::DoNotOptimize(cover.data());
        i = (i + 1) % views.size();
    }
    state.counters["cells/view"] = double(cells) / double(state.iterations());
}
BENCHMARK(BM_CoverQueryCells)->Unit(benchmark::kMicrosecond);

void BM_HorizonFrustumBounds(benchmark::State& state)
{
    const auto& views = planningViews();
    std::size_t i = 0;
    for (auto _ : state) {
        const SurfaceCameraPose pose = surfaceCameraPose(views[i].camera);
        const auto box = horizonFrustumBounds(pose.eye, cornerRays(pose, 1.6), 1.0, 1.0 + 9000.0 / 6378137.0);
        benchmark::DoNotOptimize(box);
        i = (i + 1) % views.size();
    }
}
BENCHMARK(BM_HorizonFrustumBounds)->Unit(benchmark::kMicrosecond);

} // namespace
