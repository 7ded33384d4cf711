// removeVectorLayer of 20,000 roads from a 1024 x 1024 terrain scene with a
// current visibility index, beside the bare minimum of the same work: copying
// the draw ranges without the road ones and erasing the road vertex span
// from a std::vector. Each iteration starts from a fresh copy of the mesh
// (not timed).

#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int removeBenchGrid = 1024;
constexpr int removeBenchRoads = 20000;
constexpr int removeBenchBuildings = 20000;
const QString removeBenchRoadLayer = QStringLiteral("roads");

void removeBenchTriangle(std::vector<Vantrel3D::TerrainVertex>& out, float x, float y, float z, float size)
{
    const float corners[3][2] = {{0.0f, 0.0f}, {size, 0.0f}, {0.0f, size}};
    for (const auto& corner : corners) {
        Vantrel3D::TerrainVertex v;
        v.position[0] = x + corner[0];
        v.position[1] = y;
        v.position[2] = z + corner[1];
        v.normal[1] = 1.0f;
        v.material = 2.0f;
        out.push_back(v);
    }
}

// Terrain of 1023 x 1023 cells, then 20,000 roads of 4 triangles and 20,000
// buildings of 10 triangles at seeded random places.
const Vantrel3D::TerrainMesh& removeBenchMesh()
{
    static const Vantrel3D::TerrainMesh mesh = [] {
        Vantrel3D::TerrainMesh m;
        m.revision = 11;
        const int cells = removeBenchGrid - 1;
        m.vertices.reserve(std::size_t(cells) * cells * 6 + removeBenchRoads * 12 + removeBenchBuildings * 30);
        const float step = 2.0f / float(cells);
        for (int row = 0; row < cells; ++row) {
            for (int column = 0; column < cells; ++column) {
                const float x0 = -1.0f + step * float(column);
                const float z0 = -1.0f + step * float(row);
                const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
                for (const auto& c : corners) {
                    Vantrel3D::TerrainVertex v;
                    v.position[0] = x0 + step * c[0];
                    v.position[1] = 0.01f * std::sin(v.position[0] * 7.0f);
                    v.position[2] = z0 + step * c[1];
                    v.normal[1] = 1.0f;
                    v.material = 1.0f;
                    m.vertices.push_back(v);
                }
            }
        }
        m.firstVectorVertex = std::uint32_t(m.vertices.size());
        auto scene = std::make_shared<Vantrel3D::Scene>();
        const QString ids[4] = {QStringLiteral("terrain"), QStringLiteral("imagery"), removeBenchRoadLayer,
                                QStringLiteral("buildings")};
        for (int kind = 0; kind < 4; ++kind) {
            Vantrel3D::Layer layer;
            layer.id = ids[kind];
            layer.kind = kind;
            scene->layers.push_back(layer);
        }
        std::mt19937 random(20261215);
        std::uniform_real_distribution<float> place(-0.98f, 0.98f);
        const auto add = [&](int kind, int count, int triangles) {
            Vantrel3D::Layer& layer = scene->layers[std::size_t(kind)];
            layer.features.reserve(std::size_t(count));
            for (int i = 0; i < count; ++i) {
                Vantrel3D::Feature feature;
                feature.id = ids[kind] + QStringLiteral("/fid/") + QString::number(i);
                Vantrel3D::FeatureDrawRange range{ids[kind], feature.id, m.vertices.size(),
                                                  std::uint64_t(triangles) * 3};
                const float x = place(random);
                const float z = place(random);
                for (int t = 0; t < triangles; ++t)
                    removeBenchTriangle(m.vertices, x + 0.001f * float(t), 0.02f, z, 0.001f);
                m.featureRanges.push_back(range);
                layer.features.push_back(std::move(feature));
            }
        };
        add(2, removeBenchRoads, 4);
        m.roadVertexCount = std::uint32_t(m.vertices.size() - m.firstVectorVertex);
        add(3, removeBenchBuildings, 10);
        m.buildingVertexCount = std::uint32_t(m.vertices.size() - m.firstVectorVertex - m.roadVertexCount);
        m.scene = std::move(scene);
        m.cpuGeometryLimitBytes = 4ull << 30;
        Vantrel3D::prepareVisibilityIndex(m, {});
        return m;
    }();
    return mesh;
}

void BM_RemoveVectorLayer(benchmark::State& state)
{
    const Vantrel3D::TerrainMesh& original = removeBenchMesh();
    Vantrel3D::VulkanViewport viewport;
    for (auto _ : state) {
        state.PauseTiming();
        viewport.scene.mesh = original;
        if (!Vantrel3D::currentVisibilityIndex(viewport.scene.mesh))
            throw std::logic_error("the bench mesh lost its visibility index");
        state.ResumeTiming();
        if (!viewport.removeVectorLayer(removeBenchRoadLayer))
            state.SkipWithError("removeVectorLayer refused");
        benchmark::DoNotOptimize(viewport.scene.mesh.vertices.data());
    }
    state.counters["ranges"] = double(original.featureRanges.size());
    state.counters["vertices"] = double(original.vertices.size());
}
BENCHMARK(BM_RemoveVectorLayer)->Unit(benchmark::kMillisecond)->Iterations(8);

// The peer: the draw ranges copied without the roads, later ranges moved
// down, and the road span erased from the vertex vector.
void BM_VectorEraseAlone(benchmark::State& state)
{
    const Vantrel3D::TerrainMesh& original = removeBenchMesh();
    std::vector<Vantrel3D::TerrainVertex> vertices;
    const std::uint64_t first = original.firstVectorVertex;
    const std::uint64_t count = original.roadVertexCount;
    for (auto _ : state) {
        state.PauseTiming();
        vertices = original.vertices;
        state.ResumeTiming();
        std::vector<Vantrel3D::FeatureDrawRange> ranges;
        ranges.reserve(original.featureRanges.size());
        for (const Vantrel3D::FeatureDrawRange& range : original.featureRanges) {
            if (range.layer == removeBenchRoadLayer)
                continue;
            ranges.push_back(range);
            if (range.firstVertex >= first + count)
                ranges.back().firstVertex -= count;
        }
        vertices.erase(vertices.begin() + std::ptrdiff_t(first), vertices.begin() + std::ptrdiff_t(first + count));
        benchmark::DoNotOptimize(ranges.data());
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["ranges"] = double(original.featureRanges.size());
    state.counters["vertices"] = double(original.vertices.size());
}
BENCHMARK(BM_VectorEraseAlone)->Unit(benchmark::kMillisecond)->Iterations(8);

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
