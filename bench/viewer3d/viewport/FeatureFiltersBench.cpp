// refreshFeatureFilters over 200,000 features in two layers, beside a plain
// loop that asks FeatureFilter::matches (and the time filter) of each feature.

#include "viewer3d/scene/Feature.h"
#include "viewer3d/scene/FeatureFilter.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <memory>
#include <vector>

namespace {

constexpr int filterBenchFeaturesPerLayer = 100000;

std::shared_ptr<Vantrel3D::Scene> filterBenchScene()
{
    static const QString kinds[] = {QStringLiteral("primary"), QStringLiteral("secondary"),
        QStringLiteral("residential"), QStringLiteral("track"), QStringLiteral("house"), QStringLiteral("school")};
    auto scene = std::make_shared<Vantrel3D::Scene>();
    for (int l = 0; l < 2; ++l) {
        Vantrel3D::Layer layer;
        layer.id = l == 0 ? QStringLiteral("roads") : QStringLiteral("buildings");
        layer.kind = l == 0 ? 2 : 3;
        layer.features.reserve(filterBenchFeaturesPerLayer);
        for (int i = 0; i < filterBenchFeaturesPerLayer; ++i) {
            Vantrel3D::Feature feature;
            feature.id = QString::number(l * filterBenchFeaturesPerLayer + i);
            feature.attributes.insert(QStringLiteral("kind"), kinds[(i * 7 + l) % 6]);
            feature.attributes.insert(QStringLiteral("name"), QStringLiteral("Feature %1").arg(i));
            layer.features.push_back(std::move(feature));
        }
        scene->layers.push_back(std::move(layer));
    }
    return scene;
}

struct FilterBenchViewport {
    Vantrel3D::VulkanViewport viewport;

    FilterBenchViewport()
    {
        auto scene = filterBenchScene();
        Vantrel3D::TerrainMesh& mesh = viewport.scene.mesh;
        std::uint64_t first = 0;
        for (const Vantrel3D::Layer& layer : scene->layers) {
            for (const Vantrel3D::Feature& feature : layer.features) {
                mesh.featureRanges.push_back({layer.id, feature.id, first, 6});
                first += 6;
            }
        }
        mesh.scene = std::move(scene);
        viewport.presentation.filters.insert(QStringLiteral("roads"), {QStringLiteral("kind"), QStringLiteral("ary")});
        viewport.presentation.filters.insert(QStringLiteral("buildings"), {QString(), QStringLiteral("school")});
    }
};

void BM_RefreshFeatureFilters(benchmark::State& state)
{
    FilterBenchViewport bench;
    for (auto _ : state) {
        bench.viewport.refreshFeatureFilters();
        benchmark::DoNotOptimize(bench.viewport.presentation.filterMask.data());
    }
    state.counters["features"] = 2.0 * filterBenchFeaturesPerLayer;
}
BENCHMARK(BM_RefreshFeatureFilters)->Unit(benchmark::kMillisecond);

// The peer: the same decisions straight from the feature list.
void BM_PlainFilterLoop(benchmark::State& state)
{
    FilterBenchViewport bench;
    const Vantrel3D::Scene& scene = *bench.viewport.scene.mesh.scene;
    const auto& filters = bench.viewport.presentation.filters;
    const Vantrel3D::SceneTimeFilter& time = bench.viewport.presentation.timeFilter;
    std::vector<std::uint8_t> mask;
    for (auto _ : state) {
        mask.clear();
        for (const Vantrel3D::Layer& layer : scene.layers) {
            const Vantrel3D::FeatureFilter filter = filters.value(layer.id);
            for (const Vantrel3D::Feature& feature : layer.features)
                mask.push_back(filter.matches(feature) && time.matches(feature) ? 1 : 0);
        }
        benchmark::DoNotOptimize(mask.data());
    }
    state.counters["features"] = 2.0 * filterBenchFeaturesPerLayer;
}
BENCHMARK(BM_PlainFilterLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
