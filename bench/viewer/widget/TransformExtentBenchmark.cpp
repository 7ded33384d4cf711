// The viewer's densified extent transformation (24 steps per edge) against
// PROJ's proj_trans_bounds with the same 25 samples per edge, over 100,000
// seeded extents, from EPSG:4326 to Web Mercator and to UTM zone 33N.
#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "viewer/widget/GisViewer.h"

#include <proj.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateTransformer;
using Vantrel::Core::Shapes::GisExtent;

constexpr int kExtents = 100000;

struct Target {
    int epsg;
    double lonMin, lonMax, latMin, latMax;
};

// Web Mercator over most of the world; UTM 33N around its zone.
const Target kTargets[] = {{3857, -179.0, 170.0, -80.0, 78.0}, {32633, 9.0, 20.0, 0.5, 70.0}};

std::vector<GisExtent> makeExtents(const Target& target)
{
    std::mt19937_64 random(20261213 + target.epsg);
    std::uniform_real_distribution<double> lon(target.lonMin, target.lonMax);
    std::uniform_real_distribution<double> lat(target.latMin, target.latMax);
    // Box sides from a Weibull, aspect ratios from a lognormal.
    std::weibull_distribution<double> size(1.3, 0.4);
    std::lognormal_distribution<double> aspect(0.0, 0.5);
    std::vector<GisExtent> extents;
    extents.reserve(kExtents);
    for (int i = 0; i < kExtents; ++i) {
        const double w = std::min(size(random), 8.0);
        const double h = std::min(w * aspect(random), 8.0);
        const double x = lon(random);
        const double y = lat(random);
        extents.emplace_back(x, y, std::min(x + w, 180.0), std::min(y + h, 84.0));
    }
    return extents;
}

Vantrel::Viewer::GisViewer& viewer()
{
    // Never destroyed: a widget must not outlive the application object.
    static auto* instance = new Vantrel::Viewer::GisViewer;
    return *instance;
}

void BM_GisViewerTransformExtent(benchmark::State& state)
{
    const Target& target = kTargets[state.range(0)];
    const std::vector<GisExtent> extents = makeExtents(target);
    const auto source = CoordinateSystemFactory::fromEpsg(4326);
    const auto destination = CoordinateSystemFactory::fromEpsg(target.epsg);
    CoordinateTransformer transformer(*source, *destination);
    for (auto _ : state) {
        double sink = 0.0;
        for (const GisExtent& extent : extents)
            sink += viewer().transformExtent(extent, transformer, 24).xMax();
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kExtents);
    state.SetLabel(target.epsg == 3857 ? "EPSG:3857" : "EPSG:32633");
}

void BM_ProjTransBounds(benchmark::State& state)
{
    const Target& target = kTargets[state.range(0)];
    const std::vector<GisExtent> extents = makeExtents(target);
    PJ_CONTEXT* context = proj_context_create();
    const QByteArray to = QByteArray("EPSG:") + QByteArray::number(target.epsg);
    PJ* raw = proj_create_crs_to_crs(context, "EPSG:4326", to.constData(), nullptr);
    PJ* transform = proj_normalize_for_visualization(context, raw);
    proj_destroy(raw);
    for (auto _ : state) {
        double sink = 0.0;
        for (const GisExtent& extent : extents) {
            double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
            proj_trans_bounds(context, transform, PJ_FWD, extent.xMin(), extent.yMin(), extent.xMax(), extent.yMax(),
                              &xMin, &yMin, &xMax, &yMax, 23);
            sink += xMax;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kExtents);

    // Agreement of the two results, in metres, over every extent.
    const auto source = CoordinateSystemFactory::fromEpsg(4326);
    const auto destination = CoordinateSystemFactory::fromEpsg(target.epsg);
    CoordinateTransformer transformer(*source, *destination);
    double worst = 0.0;
    for (const GisExtent& extent : extents) {
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        proj_trans_bounds(context, transform, PJ_FWD, extent.xMin(), extent.yMin(), extent.xMax(), extent.yMax(),
                          &xMin, &yMin, &xMax, &yMax, 23);
        const GisExtent ours = viewer().transformExtent(extent, transformer, 24);
        worst = std::max({worst, std::abs(ours.xMin() - xMin), std::abs(ours.yMin() - yMin),
                          std::abs(ours.xMax() - xMax), std::abs(ours.yMax() - yMax)});
    }
    state.counters["max_bound_difference_m"] = worst;
    state.SetLabel(target.epsg == 3857 ? "EPSG:3857" : "EPSG:32633");
    proj_destroy(transform);
    proj_context_destroy(context);
}

BENCHMARK(BM_GisViewerTransformExtent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjTransBounds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
