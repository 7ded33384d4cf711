// Opening a terrain project until it is installed: through the C functions
// (Vantrel3D_OpenProject, then Vantrel3D_PollLoad from the host's event loop)
// next to loadPreparedScene and ViewerController::setScene called directly on
// the same project, each in a shown viewer window. The project (a 512 x 512
// DEM with an orthophoto, roads and buildings) is made with GDAL's tools.
// Run under xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/project/Project.h"
#include "viewer3d/project/ProjectFile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUuid>
#include <QVulkanInstance>
#include <QWindow>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

void* projectLoadHandle = nullptr;
Vantrel3D::ViewerController* projectLoadController = nullptr;
QByteArray projectLoadPath;

QString projectLoadId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void BM_OpenProjectAndPoll(benchmark::State& state)
{
    if (!projectLoadHandle) {
        state.SkipWithError("no viewer handle");
        return;
    }
    for (auto _ : state) {
        if (Vantrel3D_OpenProject(projectLoadHandle, projectLoadPath.constData()) != 1) {
            state.SkipWithError(Vantrel3D_LastError());
            break;
        }
        int status = 0;
        while ((status = Vantrel3D_PollLoad(projectLoadHandle)) == 0)
            QCoreApplication::processEvents();
        if (status != 1) {
            state.SkipWithError(Vantrel3D_LastError());
            break;
        }
    }
}
BENCHMARK(BM_OpenProjectAndPoll)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_LoadPreparedSceneAndSetScene(benchmark::State& state)
{
    if (!projectLoadController) {
        state.SkipWithError("no viewer window");
        return;
    }
    for (auto _ : state) {
        Vantrel3D::Project project;
        QString error;
        const QFileInfo file(QString::fromUtf8(projectLoadPath));
        if (!Vantrel3D::readProject(file.absoluteFilePath(), project, error)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        std::unique_ptr<Vantrel3D::LoadedScene> scene =
            Vantrel3D::loadPreparedScene(file.absolutePath(), project.scene, error, Vantrel3D::LoadControl());
        if (!scene || !projectLoadController->setScene(std::move(scene), error)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
    }
}
BENCHMARK(BM_LoadPreparedSceneAndSetScene)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Vantrel3D::Testing::SceneInstallationProject sources;
    const QString orthophoto = QStringLiteral("ortho.tif");
    bool ready = sources.isValid() && sources.write(512, 512)
        && sources.writeOrthophoto(orthophoto, 512, 512, 90, 140, 60);
    if (ready) {
        Vantrel3D::Project project;
        project.scene.terrainPath = sources.file(QStringLiteral("dem.tif"));
        project.scene.imageryPath = sources.file(orthophoto);
        project.scene.roadsPath = sources.file(QStringLiteral("roads.shp"));
        project.scene.buildingsPath = sources.file(QStringLiteral("buildings.shp"));
        project.scene.sceneId = projectLoadId();
        project.scene.layerIds = {projectLoadId(), projectLoadId(), projectLoadId(), projectLoadId()};
        const QString path = sources.file(QStringLiteral("scene.vr3d"));
        QString error;
        ready = Vantrel3D::writeProject(path, project, error);
        if (!ready)
            std::fprintf(stderr, "project not written: %s\n", qPrintable(error));
        projectLoadPath = path.toUtf8();
    } else {
        std::fprintf(stderr, "the project sources could not be made with GDAL's tools\n");
    }

    auto instance = std::make_unique<QVulkanInstance>();
    QWindow parent;
    std::unique_ptr<QWindow> window;
    std::unique_ptr<Vantrel3D::ViewerController> controller;
    if (ready && QGuiApplication::platformName() == QLatin1String("xcb") && instance->create()) {
        parent.resize(640, 480);
        parent.show();
        projectLoadHandle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        if (projectLoadHandle)
            Vantrel3D_Resize(projectLoadHandle, 640, 480);
        else
            std::fprintf(stderr, "no viewer handle: %s\n", Vantrel3D_LastError());
        window.reset(Vantrel3D::createViewerWindow(instance.get()));
        window->resize(640, 480);
        window->show();
        controller = std::make_unique<Vantrel3D::ViewerController>(window.get());
        projectLoadController = controller.get();
        QCoreApplication::processEvents();
    } else {
        std::fprintf(stderr, "needs xcb and Vulkan: run under xvfb-run -a env QT_QPA_PLATFORM=xcb\n");
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    projectLoadController = nullptr;
    controller.reset();
    window.reset();
    if (projectLoadHandle)
        Vantrel3D_Destroy(projectLoadHandle);
    projectLoadHandle = nullptr;
    return 0;
}
