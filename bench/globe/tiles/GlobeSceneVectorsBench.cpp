#include "globe/tiles/GlobeSceneVectors.h"
#include "globe/tiles/QuantizedGlobeMesh.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t sceneBenchRoads = 900000;
constexpr std::uint32_t sceneBenchBuildings = 1800000;
constexpr std::uint32_t sceneBenchVectors = sceneBenchRoads + sceneBenchBuildings;
constexpr std::uint32_t sceneBenchTerrain = 20000;

// 2.7M vector vertices in small triangles scattered over 4 x 4 km, one draw
// record per 300 vertices (a building of 100 triangles), no filter.
const Vantrel3D::TerrainMesh& sceneBenchMesh()
{
    static const Vantrel3D::TerrainMesh mesh = [] {
        Vantrel3D::TerrainMesh made;
        made.revision = 1;
        auto reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.25, 46.5, 310.0});
        reference->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
        reference->renderScale = 0.0005;
        made.reference = reference;
        made.firstVectorVertex = sceneBenchTerrain;
        made.roadVertexCount = sceneBenchRoads;
        made.buildingVertexCount = sceneBenchBuildings;
        made.vertices.resize(std::size_t{sceneBenchTerrain} + sceneBenchVectors);
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> across(-2000.0, 2000.0);
        std::uniform_real_distribution<double> size(2.0, 20.0);
        for (std::size_t t = sceneBenchTerrain; t < made.vertices.size(); t += 3) {
            const double east = across(random);
            const double north = across(random);
            const double side = size(random);
            const Vantrel3D::Vec3d corners[3] = {
                {east, north, 12.0}, {east + side, north, 12.0}, {east, north + side, 20.0}};
            for (int k = 0; k < 3; ++k) {
                const Vantrel3D::Vec3d render = reference->toRender(corners[k], 1.0);
                Vantrel3D::TerrainVertex& vertex = made.vertices[t + std::size_t(k)];
                vertex.position[0] = float(render.x);
                vertex.position[1] = float(render.y);
                vertex.position[2] = float(render.z);
            }
        }
        for (std::uint64_t first = sceneBenchTerrain; first < made.vertices.size(); first += 300)
            made.featureRanges.push_back({QStringLiteral("buildings"), QString::number(first), first, 300});
        return made;
    }();
    return mesh;
}

void GlobeVectorsFromScene(benchmark::State& state)
{
    const Vantrel3D::TerrainMesh& mesh = sceneBenchMesh();
    for (auto _ : state) {
        auto result = Vantrel3D::globeVectors(mesh, {});
        benchmark::DoNotOptimize(result.get());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * sceneBenchVectors);
}

// The peer: only the conversions every vertex needs, into a reserved vector.
void BareConversionLoop(benchmark::State& state)
{
    const Vantrel3D::TerrainMesh& mesh = sceneBenchMesh();
    const Vantrel3D::SceneReference& reference = *mesh.reference;
    for (auto _ : state) {
        std::vector<GlobeVectorVertex> out;
        out.reserve(sceneBenchVectors);
        for (std::size_t i = sceneBenchTerrain; i < mesh.vertices.size(); ++i) {
            const Vantrel3D::TerrainVertex& vertex = mesh.vertices[i];
            const Vantrel3D::Geodetic geodetic = reference.fromEnu(reference.fromRender(
                Vantrel3D::Vec3d{vertex.position[0], vertex.position[1], vertex.position[2]}, 1.0));
            const std::array<double, 3> p =
                Vantrel3D::displaySpherePoint(geodetic.longitude, geodetic.latitude, geodetic.height);
            GlobeVectorVertex converted;
            converted.px = float(p[0]);
            converted.py = float(p[1]);
            converted.pz = float(p[2]);
            out.push_back(converted);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * sceneBenchVectors);
}

BENCHMARK(GlobeVectorsFromScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareConversionLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
