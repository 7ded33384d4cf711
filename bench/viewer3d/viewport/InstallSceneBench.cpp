// Installing a loaded 1024 x 1024 scene with setLoadedScene (admission, the
// compact estimate, the release checks with one accepts/estimatedBytes per
// leaf and range, the move and the per-scene reset) next to a plain move
// assignment of the same mesh. The project is made with GDAL's tools and
// loaded once; every iteration installs a fresh copy made while the clock is
// paused. Run under xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "support/EventWait.h"
#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/DemandableVertexRelease.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVulkanInstance>

#include <cstdio>
#include <limits>
#include <memory>

namespace {

Vantrel3D::VulkanViewport* installWindow = nullptr;
const Vantrel3D::TerrainMesh* installMesh = nullptr;

void BM_SetLoadedScene(benchmark::State& state)
{
    if (!installWindow || !installMesh) {
        state.SkipWithError("no Vulkan window or no loaded scene");
        return;
    }
    std::uint64_t released = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Vantrel3D::LoadedScene> loaded =
            Vantrel3D::LoadedSceneAccess::adopt(Vantrel3D::TerrainMesh(*installMesh), QStringLiteral("bench"));
        state.ResumeTiming();
        if (!installWindow->setLoadedScene(std::move(loaded))) {
            state.SkipWithError(installWindow->memory.memoryMessage.toUtf8().constData());
            break;
        }
        state.PauseTiming();
        released += installWindow->scene.mesh.vertices.empty() ? 1 : 0;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["released"] = double(released);
}
// Each iteration copies the whole mesh with the clock paused: a fixed count.
BENCHMARK(BM_SetLoadedScene)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MoveAssignMesh(benchmark::State& state)
{
    if (!installMesh) {
        state.SkipWithError("no loaded scene");
        return;
    }
    auto target = std::make_unique<Vantrel3D::TerrainMesh>();
    for (auto _ : state) {
        state.PauseTiming();
        *target = Vantrel3D::TerrainMesh();
        Vantrel3D::TerrainMesh copy(*installMesh);
        state.ResumeTiming();
        *target = std::move(copy);
        benchmark::DoNotOptimize(target->vertices.data());
    }
}
BENCHMARK(BM_MoveAssignMesh)->Unit(benchmark::kMicrosecond)->Iterations(20);

bool waitForInstallWindow(const std::function<bool()>& done, int timeoutMs = 20000)
{
    return Vantrel::Support::waitForEvents(done, timeoutMs);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Vantrel3D::Testing::SceneInstallationProject project;
    std::unique_ptr<Vantrel3D::TerrainMesh> mesh;
    QString error;
    QElapsedTimer loading;
    loading.start();
    if (project.isValid() && project.write(1024, 1024)) {
        if (auto loaded = project.load(error, 1024, 3ull << 30))
            mesh = std::make_unique<Vantrel3D::TerrainMesh>(Vantrel3D::LoadedSceneAccess::take(std::move(loaded)));
    }
    // Scene loading gives the terrain query structure at most 64 MiB of
    // positions, less than 6.3 million terrain vertices need, and without a
    // complete one nothing may be released. It is built here with room for
    // all of them, so that the release checks run to the last leaf.
    if (mesh) {
        auto clearance = std::make_shared<Vantrel3D::TerrainClearance>();
        Vantrel3D::buildTerrainClearance(*clearance, *mesh, 256ull << 20, 4194304,
                                         std::numeric_limits<std::uint64_t>::max());
        mesh->clearance = std::move(clearance);
        mesh->clearanceRevision = mesh->revision;
        if (!Vantrel3D::clearanceCurrent(*mesh)) {
            std::fprintf(stderr, "no complete terrain query structure for the scene\n");
            mesh.reset();
        }
    }
    if (mesh) {
        installMesh = mesh.get();
        std::printf("scene: %zu vertices, %zu LOD vertices, %zu nodes, loaded in %lld ms\n", mesh->vertices.size(),
                    mesh->lodVertices.size(), mesh->lodNodes.size(), static_cast<long long>(loading.elapsed()));
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "the 1024 x 1024 scene did not load: %s\n", qPrintable(error));
    }

    auto instance = std::make_unique<QVulkanInstance>();
    std::unique_ptr<Vantrel3D::VulkanViewport> window;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && instance->create()) {
        window = std::make_unique<Vantrel3D::VulkanViewport>();
        window->setVulkanInstance(instance.get());
        window->setSampleCount(1);
        window->resize(640, 480);
        window->show();
        if (waitForInstallWindow([&] { return window->isValid() && window->device() != VK_NULL_HANDLE; }))
            installWindow = window.get();
    } else {
        std::fprintf(stderr, "needs xcb and Vulkan: run under xvfb-run -a env QT_QPA_PLATFORM=xcb\n");
    }
    if (installWindow && installMesh) {
        std::uint64_t compact = 0;
        const bool eligible = installWindow->estimateCompactGeometryBytes(*installMesh, compact);
        Vantrel3D::TerrainMesh released(*installMesh);
        const std::uint64_t base = Vantrel3D::releaseDemandableBaseVertices(released);
        const std::uint64_t lod = Vantrel3D::releaseDemandableLodVertices(released);
        std::printf("compact estimate %d %.1f MiB; CPU geometry %.1f MiB, released %.1f + %.1f MiB, then %.1f MiB\n",
                    int(eligible), compact / 1048576.0, Vantrel3D::terrainGeometryCpuBytes(*installMesh) / 1048576.0,
                    base / 1048576.0, lod / 1048576.0, Vantrel3D::terrainGeometryCpuBytes(released) / 1048576.0);
        std::fflush(stdout);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    installWindow = nullptr;
    if (window)
        window->destroy();
    window.reset();
    return 0;
}
