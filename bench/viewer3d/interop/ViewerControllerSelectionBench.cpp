#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QWindow>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// 100,000 roads then 100,000 buildings, one draw record each.
constexpr std::uint64_t selectionBenchRecords = 200000;
// Every tenth record is selected.
constexpr std::uint64_t selectionBenchStride = 10;

QGuiApplication& selectionBenchApplication()
{
    static int argc = 1;
    static char name[] = "bench_viewer3d_interop_vector_query_mask";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(argc, argv);
    return application;
}

// A viewer window whose displayed mesh carries the draw records above, a
// seeded filter (about 80 % pass) and every tenth record selected.
struct SelectionBenchScene {
    std::unique_ptr<QWindow> window{Vantrel3D::createViewerWindow(nullptr)};
    std::unique_ptr<Vantrel3D::ViewerController> controller;

    Vantrel3D::VulkanViewport& viewport() { return dynamic_cast<Vantrel3D::VulkanViewport&>(*window); }

    SelectionBenchScene()
    {
        Vantrel3D::VulkanViewport& view = viewport();
        view.demandTimer.stop();
        Vantrel3D::TerrainMesh terrain;
        terrain.vertices.resize(6);
        terrain.firstVectorVertex = 6;
        terrain.reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 45.0, 200.0});
        view.setTerrain(std::move(terrain));

        auto scene = std::make_shared<Vantrel3D::Scene>();
        scene->sceneId = QStringLiteral("bench");
        const int kinds[4] = {0, 1, 2, 3};
        for (const int kind : kinds) {
            Vantrel3D::Layer layer;
            layer.id = QStringLiteral("layer-%1").arg(kind);
            layer.kind = kind;
            scene->layers.push_back(std::move(layer));
        }
        Vantrel3D::TerrainMesh& mesh = view.scene.mesh;
        const std::uint64_t half = selectionBenchRecords / 2;
        mesh.roadVertexCount = std::uint32_t(half * 6);
        mesh.buildingVertexCount = std::uint32_t(half * 36);
        std::uint64_t vertex = 6;
        mesh.featureRanges.reserve(selectionBenchRecords);
        for (std::uint64_t i = 0; i < selectionBenchRecords; ++i) {
            Vantrel3D::Layer& layer = scene->layers[i < half ? 2 : 3];
            Vantrel3D::Feature feature;
            feature.id = layer.id + QStringLiteral("/fid/") + QString::number(i);
            layer.features.push_back(feature);
            const std::uint64_t count = i < half ? 6 : 36;
            mesh.featureRanges.push_back({layer.id, feature.id, vertex, count});
            vertex += count;
        }
        mesh.scene = scene;

        std::mt19937 random(193);
        std::bernoulli_distribution passes(0.8);
        view.presentation.filterMask.resize(selectionBenchRecords);
        for (std::uint8_t& byte : view.presentation.filterMask)
            byte = passes(random) ? 1 : 0;
        for (std::uint64_t i = 0; i < selectionBenchRecords; i += selectionBenchStride)
            view.selection.ranges.insert(i);
        view.selection.activeRange = selectionBenchStride * 7;
        view.selection.multipleSelection = true;
        controller = std::make_unique<Vantrel3D::ViewerController>(window.get());
    }
};

SelectionBenchScene& selectionBenchScene()
{
    selectionBenchApplication();
    static SelectionBenchScene scene;
    return scene;
}

void ControllerVectorQueryMask(benchmark::State& state)
{
    SelectionBenchScene& scene = selectionBenchScene();
    for (auto _ : state) {
        Vantrel3D::VectorQueryMask mask = scene.controller->vectorQueryMask();
        benchmark::DoNotOptimize(mask.mask.data());
    }
    state.counters["records"] = double(selectionBenchRecords);
}
BENCHMARK(ControllerVectorQueryMask)->Unit(benchmark::kMicrosecond);

// The same bytes from a loop over the draw records and the filter bytes.
void PlainQueryMaskLoop(benchmark::State& state)
{
    SelectionBenchScene& scene = selectionBenchScene();
    const Vantrel3D::TerrainMesh& mesh = scene.viewport().scene.mesh;
    const std::vector<std::uint8_t>& filter = scene.viewport().presentation.filterMask;
    const std::uint64_t roadEnd = std::uint64_t{mesh.firstVectorVertex} + mesh.roadVertexCount;
    const auto& layers = scene.viewport().display.layers;
    const std::uint8_t roads = layers[1].visible && layers[1].opacity > 0.0f ? 1 : 0;
    const std::uint8_t buildings = layers[2].visible && layers[2].opacity > 0.0f ? 1 : 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> filterCopy = filter;
        std::vector<std::uint8_t> mask(mesh.featureRanges.size());
        for (std::size_t i = 0; i < mask.size(); ++i)
            mask[i] = filter[i] == 0 ? 0 : (mesh.featureRanges[i].firstVertex < roadEnd ? roads : buildings);
        benchmark::DoNotOptimize(filterCopy.data());
        benchmark::DoNotOptimize(mask.data());
    }
    state.counters["records"] = double(selectionBenchRecords);
}
BENCHMARK(PlainQueryMaskLoop)->Unit(benchmark::kMicrosecond);

void ControllerVectorSelection(benchmark::State& state)
{
    SelectionBenchScene& scene = selectionBenchScene();
    std::size_t selected = 0;
    for (auto _ : state) {
        const Vantrel3D::VectorSelectionSnapshot snapshot = scene.controller->vectorSelection();
        selected = snapshot.selected.size();
        benchmark::DoNotOptimize(selected);
    }
    state.counters["selected"] = double(selected);
}
BENCHMARK(ControllerVectorSelection)->Unit(benchmark::kMicrosecond);

// The same records from a loop over the selected indices that keeps those
// passing the filter and still naming a feature of their layer.
void PlainSelectionLoop(benchmark::State& state)
{
    SelectionBenchScene& scene = selectionBenchScene();
    const Vantrel3D::VulkanViewport& view = scene.viewport();
    const Vantrel3D::TerrainMesh& mesh = view.scene.mesh;
    const std::vector<std::uint8_t>& filter = view.presentation.filterMask;
    std::size_t selected = 0;
    for (auto _ : state) {
        std::unordered_map<QString, std::unordered_set<QString>> wanted;
        std::vector<std::uint64_t> indices;
        for (const std::uint64_t index : view.selection.ranges) {
            if (filter[index] == 0)
                continue;
            indices.push_back(index);
            wanted[mesh.featureRanges[index].layer].insert(mesh.featureRanges[index].featureId);
        }
        std::unordered_map<QString, std::unordered_set<QString>> existing;
        for (const Vantrel3D::Layer& layer : mesh.scene->layers) {
            const auto ids = wanted.find(layer.id);
            if (ids == wanted.end())
                continue;
            std::unordered_set<QString>& found = existing[layer.id];
            for (const Vantrel3D::Feature& feature : layer.features) {
                if (ids->second.count(feature.id))
                    found.insert(feature.id);
            }
        }
        std::vector<Vantrel3D::VectorSelectionRecord> records;
        records.reserve(indices.size());
        for (const std::uint64_t index : indices) {
            const Vantrel3D::FeatureDrawRange& range = mesh.featureRanges[index];
            if (existing[range.layer].count(range.featureId))
                records.push_back({index, range.layer, range.featureId, range.firstVertex, range.vertexCount});
        }
        selected = records.size();
        benchmark::DoNotOptimize(selected);
    }
    state.counters["selected"] = double(selected);
}
BENCHMARK(PlainSelectionLoop)->Unit(benchmark::kMicrosecond);

} // namespace
