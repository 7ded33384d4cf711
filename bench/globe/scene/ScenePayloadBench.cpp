// buildScenePayload of 450,000 vertices beside the same render -> ENU ->
// geodetic -> unit sphere conversion done with PROJ's EPSG:4978 -> EPSG:4979
// in a plain loop into a reserved vector.

#include "globe/vector/VectorMeshInstances.h"
#include "globe/scene/ScenePayloadConversion.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <proj.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kVertices = 450000;

struct Scene {
    std::shared_ptr<Vantrel3D::SceneReference> reference;
    std::vector<Vantrel3D::TerrainVertex> vertices;
};

// 150,000 small triangles scattered over 4 x 4 km around the origin.
const Scene& scene()
{
    static const Scene made = [] {
        Scene result;
        result.reference = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.25, 46.5, 310.0});
        result.reference->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
        result.reference->renderScale = 0.001;
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> across(-2000.0, 2000.0);
        std::uniform_real_distribution<double> size(2.0, 20.0);
        result.vertices.resize(kVertices);
        for (std::size_t t = 0; t < kVertices; t += 3) {
            const double east = across(random);
            const double north = across(random);
            const double side = size(random);
            const Vantrel3D::Vec3d corners[3] = {
                {east, north, 12.0}, {east + side, north, 12.0}, {east, north + side, 20.0}};
            for (std::size_t k = 0; k < 3; ++k) {
                const Vantrel3D::Vec3d render = result.reference->toRender(corners[k], 1.0);
                Vantrel3D::TerrainVertex& vertex = result.vertices[t + k];
                vertex.position[0] = float(render.x);
                vertex.position[1] = float(render.y);
                vertex.position[2] = float(render.z);
            }
        }
        return result;
    }();
    return made;
}

void BuildScenePayload(benchmark::State& state)
{
    const Scene& input = scene();
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto payload = Vantrel3D::GlobeRuntime::buildScenePayload(*input.reference, input.vertices.data(),
                                                                  input.vertices.size(), &cancel);
        benchmark::DoNotOptimize(payload.get());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kVertices));
}

// The peer: ENU to ECEF by the reference, ECEF to geodetic by PROJ, then the
// sphere mapping relative to the origin, stored as floats.
void ProjConversionLoop(benchmark::State& state)
{
    const Scene& input = scene();
    const Vantrel3D::SceneReference& reference = *input.reference;
    PJ_CONTEXT* context = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(context, "EPSG:4978", "EPSG:4979", nullptr);
    PJ* transform = raw != nullptr ? proj_normalize_for_visualization(context, raw) : nullptr;
    proj_destroy(raw);
    if (transform == nullptr) {
        state.SkipWithError("PROJ cannot create EPSG:4978 -> EPSG:4979");
        proj_context_destroy(context);
        return;
    }
    constexpr double toRadians = 3.14159265358979323846 / 180.0;
    const auto sphere = [](double lon, double lat, double h) {
        const double r = 1.0 + h / 6378137.0;
        return std::array<double, 3>{std::cos(lat) * std::cos(lon) * r, std::cos(lat) * std::sin(lon) * r,
                                     std::sin(lat) * r};
    };
    const std::array<double, 3> origin = sphere(reference.origin.longitude * toRadians,
                                                reference.origin.latitude * toRadians, reference.origin.height);
    for (auto _ : state) {
        std::vector<std::array<float, 3>> out;
        out.reserve(kVertices);
        for (const Vantrel3D::TerrainVertex& vertex : input.vertices) {
            const Vantrel3D::Vec3d ecef = reference.enuToEcef(
                reference.fromRender(Vantrel3D::Vec3d{vertex.position[0], vertex.position[1], vertex.position[2]}, 1.0));
            const PJ_COORD geodetic = proj_trans(transform, PJ_FWD, proj_coord(ecef.x, ecef.y, ecef.z, 0.0));
            const std::array<double, 3> p
                = sphere(geodetic.lpzt.lam * toRadians, geodetic.lpzt.phi * toRadians, geodetic.lpzt.z);
            out.push_back({float(p[0] - origin[0]), float(p[1] - origin[1]), float(p[2] - origin[2])});
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kVertices));
    proj_destroy(transform);
    proj_context_destroy(context);
}

BENCHMARK(BuildScenePayload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProjConversionLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
