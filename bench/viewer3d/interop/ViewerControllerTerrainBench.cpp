#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

namespace {

// 1,000,002 terrain vertices: 333,334 triangles.
constexpr std::uint64_t terrainBenchVertices = 1000002;

QGuiApplication& terrainBenchApplication()
{
    static int argc = 1;
    static char name[] = "bench_viewer3d_interop_terrain_triangles";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(argc, argv);
    return application;
}

// A viewer window showing a seeded rolling terrain of the vertex count above.
struct TerrainBenchScene {
    std::unique_ptr<QWindow> window{Vantrel3D::createViewerWindow(nullptr)};
    std::unique_ptr<Vantrel3D::ViewerController> controller;
    std::shared_ptr<const Vantrel3D::SceneReference> reference;

    TerrainBenchScene()
    {
        auto& viewport = dynamic_cast<Vantrel3D::VulkanViewport&>(*window);
        viewport.demandTimer.stop();
        Vantrel3D::TerrainMesh mesh;
        mesh.vertices.resize(terrainBenchVertices);
        std::mt19937 random(192);
        std::uniform_real_distribution<float> offset(-0.001f, 0.001f);
        for (std::uint64_t i = 0; i < terrainBenchVertices; ++i) {
            const float x = float(i % 1000) / 500.0f - 1.0f + offset(random);
            const float z = float(i / 1000) / 500.0f - 1.0f + offset(random);
            float* p = mesh.vertices[i].position;
            p[0] = x;
            p[1] = 0.05f * std::sin(7.0f * x) * std::cos(5.0f * z);
            p[2] = z;
        }
        mesh.firstVectorVertex = std::uint32_t(terrainBenchVertices);
        auto frame = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 45.0, 200.0});
        frame->renderScale = 1.0 / 5000.0;
        mesh.reference = frame;
        viewport.setTerrain(std::move(mesh));
        controller = std::make_unique<Vantrel3D::ViewerController>(window.get());
        reference = controller->reference();
    }
};

TerrainBenchScene& terrainBenchScene()
{
    terrainBenchApplication();
    static TerrainBenchScene scene;
    return scene;
}

// Every triangle through the controller, the way the viewshed and the C
// interface read the terrain.
void ControllerTerrainTriangles(benchmark::State& state)
{
    TerrainBenchScene& scene = terrainBenchScene();
    double sum = 0.0;
    for (auto _ : state) {
        const std::uint64_t count = scene.controller->terrainTriangleCount(scene.reference);
        for (std::uint64_t index = 0; index < count; ++index) {
            const auto corners = scene.controller->terrainTriangle(scene.reference, index);
            sum += (*corners)[0].x + (*corners)[1].y + (*corners)[2].z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["triangles"] = double(terrainBenchVertices / 3);
}
BENCHMARK(ControllerTerrainTriangles)->Unit(benchmark::kMillisecond);

// The same conversion straight over the render positions of the mesh.
void DirectFromRenderLoop(benchmark::State& state)
{
    TerrainBenchScene& scene = terrainBenchScene();
    const auto& viewport = dynamic_cast<const Vantrel3D::VulkanViewport&>(*scene.window);
    const std::vector<Vantrel3D::TerrainVertex>& vertices = viewport.scene.mesh.vertices;
    const Vantrel3D::SceneReference& reference = *scene.reference;
    double sum = 0.0;
    for (auto _ : state) {
        const std::uint64_t count = vertices.size() / 3;
        for (std::uint64_t index = 0; index < count; ++index) {
            Vantrel3D::Vec3d corners[3];
            for (std::uint64_t corner = 0; corner < 3; ++corner) {
                const float* p = vertices[3 * index + corner].position;
                corners[corner] = reference.fromRender(Vantrel3D::Vec3d{p[0], p[1], p[2]}, 1.0);
            }
            sum += corners[0].x + corners[1].y + corners[2].z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["triangles"] = double(terrainBenchVertices / 3);
}
BENCHMARK(DirectFromRenderLoop)->Unit(benchmark::kMillisecond);

} // namespace
