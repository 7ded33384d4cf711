// The per-call cost of the C interface's state read-outs: the tiles state
// JSON (Vantrel3D_GetTilesState) and the camera (Vantrel3D_GetCamera) of a
// viewer handle, next to ViewerController::tilesetState and
// ViewerController::camera called directly on the handle's own controller.
// Run under xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/interop/ViewerController.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cstdint>
#include <cstdio>

namespace {

void* stateJsonHandle = nullptr;
Vantrel3D::ViewerController* stateJsonController = nullptr;

void BM_GetTilesState(benchmark::State& state)
{
    if (!stateJsonHandle) {
        state.SkipWithError("no viewer handle");
        return;
    }
    for (auto _ : state) {
        const char* json = nullptr;
        if (Vantrel3D_GetTilesState(stateJsonHandle, &json) != 1) {
            state.SkipWithError(Vantrel3D_LastError());
            break;
        }
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_GetTilesState);

void BM_ControllerTilesetState(benchmark::State& state)
{
    if (!stateJsonController) {
        state.SkipWithError("no viewer handle");
        return;
    }
    for (auto _ : state) {
        Vantrel3D::TilesetStreamState tiles = stateJsonController->tilesetState();
        benchmark::DoNotOptimize(tiles);
    }
}
BENCHMARK(BM_ControllerTilesetState);

void BM_GetCamera(benchmark::State& state)
{
    if (!stateJsonHandle) {
        state.SkipWithError("no viewer handle");
        return;
    }
    float camera[6];
    for (auto _ : state) {
        if (Vantrel3D_GetCamera(stateJsonHandle, camera) != 1) {
            state.SkipWithError(Vantrel3D_LastError());
            break;
        }
        benchmark::DoNotOptimize(camera);
    }
}
BENCHMARK(BM_GetCamera);

void BM_ControllerCamera(benchmark::State& state)
{
    if (!stateJsonController) {
        state.SkipWithError("no viewer handle");
        return;
    }
    for (auto _ : state) {
        Vantrel3D::CameraState camera = stateJsonController->camera();
        benchmark::DoNotOptimize(camera);
    }
}
BENCHMARK(BM_ControllerCamera);

// The handle's controller; Host's type information is not exported.
__attribute__((no_sanitize("vptr"))) Vantrel3D::ViewerController* stateJsonControllerOf(void* handle)
{
    return static_cast<Vantrel3D::Interop::Host*>(static_cast<QObject*>(handle))->controller.get();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QWindow parent;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        parent.resize(640, 480);
        parent.show();
        stateJsonHandle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        if (stateJsonHandle) {
            Vantrel3D_Resize(stateJsonHandle, 640, 480);
            stateJsonController = stateJsonControllerOf(stateJsonHandle);
        } else {
            std::fprintf(stderr, "no viewer handle: %s\n", Vantrel3D_LastError());
        }
        QCoreApplication::processEvents();
    } else {
        std::fprintf(stderr, "needs xcb and Vulkan: run under xvfb-run -a env QT_QPA_PLATFORM=xcb\n");
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    stateJsonController = nullptr;
    if (stateJsonHandle)
        Vantrel3D_Destroy(stateJsonHandle);
    stateJsonHandle = nullptr;
    return 0;
}
