// Opening and saving local terrain projects, and the background load that
// every load function shares: polling, installation and cancellation.
#include "viewer3d/interop/Vantrel3D.h"

#include "core/foundation/serialization/JsonText.h"

#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/interop/Vantrel3DLoadJobs.h"
#include "viewer3d/models/LasPointCloud.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/project/ProjectFile.h"
#include "viewer3d/scene/Scene.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <stdexcept>
#include <utility>

using Vantrel3D::DisplayLayer;
using Vantrel3D::Project;
using Vantrel3D::SceneOptions;
using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;
using Vantrel3D::Interop::Result;

namespace {

QString requiredProjectPath(const char* path)
{
    if (!path || !*path)
        throw std::invalid_argument("Project path is required.");
    return QString::fromUtf8(path);
}

// The C interface loads local DEM scenes only.
bool hasUnsupportedContent(const Project& project)
{
    return project.model || project.pointCloud || !project.tileset.isEmpty() || project.globeXyz
        || project.globeTerrain || project.globeWms || project.globeWmts || project.timeSeries
        || project.timeFilter.enabled || !project.analysisResults.isEmpty() || !project.booleanResult.isEmpty()
        || project.scene.height.datum == Vantrel3D::HeightDatum::Orthometric;
}

void requireProjectSources(const SceneOptions& options)
{
    if (options.terrainPath.isEmpty())
        throw std::runtime_error("A DEM project is required.");
    for (const QString& path : {options.terrainPath, options.imageryPath, options.roadsPath, options.buildingsPath}) {
        if (!path.isEmpty() && !QFileInfo(path).isFile())
            throw std::runtime_error(QStringLiteral("Project source is missing: %1").arg(path).toStdString());
    }
}

// Runs on the load's worker thread; touches only its copies and the flag.
Result loadProject(std::atomic<bool>* cancel, Project project, QString folder)
{
    Result result;
    try {
        result.scene = Vantrel3D::Interop::loadCancellableScene(folder, project.scene, result.message, cancel);
        result.sceneOptions = project.scene;
        result.project = std::move(project);
    } catch (const std::exception& failure) {
        result.message = QString::fromUtf8(failure.what());
    } catch (...) {
        result.message = QStringLiteral("Project load failed.");
    }
    return result;
}

// Scene id and one layer id per kind (terrain, orthophoto, roads,
// buildings) of the installed scene, so that a save writes them.
void makeSavable(SceneOptions& options, const Vantrel3D::Scene* scene)
{
    options.sceneId = scene ? scene->sceneId : QString();
    options.layerIds.clear();
    for (std::int32_t kind = 0; kind < 4; ++kind) {
        QString id;
        if (scene) {
            for (const Vantrel3D::Layer& layer : scene->layers) {
                if (layer.kind == kind) {
                    id = layer.id;
                    break;
                }
            }
        }
        options.layerIds.append(id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id);
    }
}

// Project slot of a vector layer kind: 0 roads, 1 buildings.
std::optional<std::size_t> vectorSlot(std::int32_t kind)
{
    if (kind == 2)
        return 0;
    if (kind == 3)
        return 1;
    return std::nullopt;
}

void applyVisibility(Vantrel3D::ViewerController& controller, DisplayLayer layer, bool visible, float opacity)
{
    Vantrel3D::LayerAppearance appearance = controller.layerAppearance(layer);
    appearance.visible = visible;
    appearance.opacity = opacity;
    controller.setLayerAppearance(layer, appearance);
}

// The project's display settings over the freshly installed scene; the
// camera comes last, after the reset, so the view opens where it was saved.
void applyDisplaySettings(Vantrel3D::ViewerController& controller, const Project& project)
{
    applyVisibility(controller, DisplayLayer::Terrain, project.imageryVisible, project.opacity[0]);
    controller.setLayerColor(DisplayLayer::Roads, project.color[0]);
    applyVisibility(controller, DisplayLayer::Roads, project.roadsVisible, project.opacity[1]);
    controller.setLayerColor(DisplayLayer::Buildings, project.color[1]);
    applyVisibility(controller, DisplayLayer::Buildings, project.buildingsVisible, project.opacity[2]);
    if (const std::shared_ptr<const Vantrel3D::Scene> scene = controller.scene()) {
        for (const Vantrel3D::Layer& layer : scene->layers) {
            if (const std::optional<std::size_t> slot = vectorSlot(layer.kind)) {
                controller.setFilter(layer.id, project.filter[*slot]);
                controller.setTheme(layer.id, project.themeField[*slot]);
            }
        }
    }
    controller.setHeightScale(project.exaggeration);
    controller.setCamera(project.camera);
}

void storeDisplaySettings(const Vantrel3D::ViewerController& controller, Project& project)
{
    const Vantrel3D::LayerAppearance imagery = controller.layerAppearance(DisplayLayer::Terrain);
    const Vantrel3D::LayerAppearance roads = controller.layerAppearance(DisplayLayer::Roads);
    const Vantrel3D::LayerAppearance buildings = controller.layerAppearance(DisplayLayer::Buildings);
    project.imageryVisible = imagery.visible;
    project.roadsVisible = roads.visible;
    project.buildingsVisible = buildings.visible;
    project.opacity = {imagery.opacity, roads.opacity, buildings.opacity};
    project.color = {roads.colour, buildings.colour};
    if (const std::shared_ptr<const Vantrel3D::Scene> scene = controller.scene()) {
        for (const Vantrel3D::Layer& layer : scene->layers) {
            if (const std::optional<std::size_t> slot = vectorSlot(layer.kind)) {
                project.filter[*slot] = controller.filter(layer.id);
                project.themeField[*slot] = controller.theme(layer.id);
            }
        }
    }
}

} // namespace

extern "C" {

int Vantrel3D_OpenProject(void* viewer, const char* projectPath)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (host.pendingLoad.valid())
            throw std::logic_error("A scene load is already running.");
        const QFileInfo file(requiredProjectPath(projectPath));
        Project project;
        QString message;
        if (!Vantrel3D::readProject(file.absoluteFilePath(), project, message))
            throw std::runtime_error(message.toStdString());
        if (hasUnsupportedContent(project))
            throw std::runtime_error("This example supports local DEM/imagery/roads/buildings projects without "
                                     "geoid conversion or advanced layers.");
        requireProjectSources(project.scene);

        host.cameraAnimation.stop();
        host.cancel.store(false);
        host.pendingLoad = std::async(std::launch::async, loadProject, &host.cancel, std::move(project),
                                      file.absoluteDir().absolutePath());
        return 1;
    });
}

int Vantrel3D_PollLoad(void* viewer)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (!host.pendingLoad.valid())
            return 2;
        if (host.pendingLoad.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return 0;
        // Taking the result ends the pending load, whatever follows.
        Result result = host.pendingLoad.get();
        host.loadReadError.clear();
        if (host.cancel.load())
            return -2;
        Vantrel3D::ViewerController& controller = *host.controller;
        if (result.pointCloud) {
            controller.setPointPreview(*result.pointCloud, static_cast<Vantrel3D::PointStyle>(host.pointStyle));
            host.pointCloud = std::move(result.pointCloud);
            controller.resetCamera();
            return 1;
        }
        if (!result.scene)
            throw std::runtime_error(result.message.toStdString());

        const QString readError = result.scene->imageryReadError();
        QString message;
        if (!controller.setScene(std::move(result.scene), message))
            throw std::runtime_error(message.toStdString());
        host.loadReadError = readError;

        if (result.sceneOptions)
            host.lastSceneOptions = *result.sceneOptions;
        else
            host.lastSceneOptions.reset();
        if (host.lastSceneOptions)
            makeSavable(*host.lastSceneOptions, controller.scene().get());

        host.placedModel = result.placedModel;
        controller.setModel(host.modelVisible ? host.placedModel : nullptr);
        controller.resetCamera();
        if (result.project)
            applyDisplaySettings(controller, *result.project);
        return 1;
    });
}

int Vantrel3D_GetLoadState(void* viewer, const char** json)
{
    return guarded([&] {
        if (!json)
            throw std::invalid_argument("JSON output is required.");
        *json = nullptr;
        Host& host = requireHost(viewer);
        host.loadStateText = Vantrel::Core::Serialization::JsonText::write(
            QJsonDocument(QJsonObject{{QStringLiteral("readError"), host.loadReadError}}), QJsonDocument::Compact);
        *json = host.loadStateText.constData();
        return 1;
    });
}

int Vantrel3D_CancelLoad(void* viewer)
{
    return guarded([&] {
        requireHost(viewer).cancel.store(true);
        return 1;
    });
}

int Vantrel3D_SaveProject(void* viewer, const char* projectPath)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        const QString path = requiredProjectPath(projectPath);
        const Vantrel3D::ViewerController& controller = *host.controller;
        if (host.pendingLoad.valid() || !host.lastSceneOptions || !controller.scene())
            throw std::logic_error("Load a local terrain scene before saving.");
        Project project;
        project.scene = *host.lastSceneOptions;
        project.camera = controller.camera();
        project.exaggeration = controller.heightScale();
        storeDisplaySettings(controller, project);
        QString message;
        if (!Vantrel3D::writeProject(path, project, message))
            throw std::runtime_error(message.toStdString());
        return 1;
    });
}

} // extern "C"
