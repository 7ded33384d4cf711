// placeModel of 58254 vertices and placeTileEcefModel of 932067 vertices,
// against a GeographicLib LocalCartesian loop over the same points.
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/ModelPlacing.h"

#include <GeographicLib/LocalCartesian.hpp>
#include <benchmark/benchmark.h>

#include <cstring>

namespace {

Vantrel3D::GltfModel grid(std::size_t vertices)
{
    Vantrel3D::GltfModel model;
    model.materials = std::make_shared<Vantrel3D::ModelMaterials>();
    model.vertices.reserve(vertices);
    for (std::size_t t = 0; t < vertices / 3; ++t) {
        const float x = float(t % 500) * 0.02f - 5.0f, z = float(t / 500 % 500) * 0.02f - 5.0f;
        const float corners[3][3] = {{x, 0, z}, {x + 0.01f, 0, z}, {x, 0.01f, z - 0.01f}};
        for (const auto& c : corners) {
            Vantrel3D::TerrainVertex v;
            std::memcpy(v.position, c, 12);
            model.vertices.push_back(v);
        }
    }
    return model;
}

std::shared_ptr<Vantrel3D::SceneReference> reference()
{
    auto r = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{8.5, 47.3, 400});
    r->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    return r;
}

void placeAnchor(benchmark::State& state)
{
    const auto model = grid(58254);
    const auto scene = reference();
    Vantrel3D::ModelPlacement p;
    p.longitude = 8.5;
    p.latitude = 47.3;
    p.height = 400;
    p.heightMode = Vantrel3D::ModelHeightMode::Ellipsoidal;
    p.heading = 30;
    for (auto _ : state)
        benchmark::DoNotOptimize(Vantrel3D::placeModel(model, scene, p, {}));
    state.SetItemsProcessed(state.iterations() * 58254);
}

void placeTile(benchmark::State& state)
{
    const auto model = grid(932067);
    const auto scene = reference();
    const auto o = Vantrel3D::SceneReference::geodeticToEcef(Vantrel3D::Geodetic{8.5, 47.3, 400});
    Vantrel3D::ModelPlacement p;
    p.useTileEcefTransform = true;
    p.tileEcefTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, o.x, o.y, o.z, 1};
    for (auto _ : state)
        benchmark::DoNotOptimize(Vantrel3D::placeTileEcefModel(model, scene, p));
    state.SetItemsProcessed(state.iterations() * 932067);
}

// The peer: anchor ENU → geodetic → scene ENU with GeographicLib.
void localCartesianLoop(benchmark::State& state)
{
    const auto model = grid(static_cast<std::size_t>(state.range(0)));
    const GeographicLib::LocalCartesian anchor(47.3, 8.5, 400), scene(47.3, 8.5, 400);
    for (auto _ : state) {
        double sum = 0;
        for (const auto& v : model.vertices) {
            double lat, lon, h, e, n, u;
            anchor.Reverse(v.position[0], -v.position[2], v.position[1], lat, lon, h);
            scene.Forward(lat, lon, h, e, n, u);
            sum += e + n + u;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(placeAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(localCartesianLoop)->Arg(58254)->Unit(benchmark::kMillisecond);
BENCHMARK(placeTile)->Unit(benchmark::kMillisecond);
BENCHMARK(localCartesianLoop)->Arg(932067)->Unit(benchmark::kMillisecond);
