// Scenes loaded straight from a DEM with optional imagery, roads and
// buildings: the five terrain front ends over one internal loadScene.
#include "viewer3d/interop/Vantrel3D.h"

#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/interop/Vantrel3DLoadJobs.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

using Vantrel3D::SceneOptions;
using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::lastError;
using Vantrel3D::Interop::requireHost;
using Vantrel3D::Interop::Result;

namespace {

QString optionalPath(const char* path)
{
    return path && *path ? QString::fromUtf8(path) : QString();
}

// A given layer path, absolute against the DEM's directory, must name a file:
// the file checked is the file the loader opens.
QString existingLayerPath(const QDir& demDirectory, const QString& path, const char* missing)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::cleanPath(demDirectory.absoluteFilePath(path));
    if (!QFileInfo(absolute).isFile())
        throw std::runtime_error(missing);
    return absolute;
}

// Runs on the load's worker thread; touches only its copies and the flag.
Result loadTerrainJob(std::atomic<bool>* cancel, QString folder, SceneOptions options)
{
    Result result;
    try {
        result.scene = Vantrel3D::Interop::loadCancellableScene(folder, options, result.message, cancel);
        result.sceneOptions = std::move(options);
    } catch (const std::exception& failure) {
        result.message = QString::fromUtf8(failure.what());
    } catch (...) {
        result.message = QStringLiteral("Terrain preparation failed.");
    }
    return result;
}

int loadScene(void* viewer, const char* demPath, const char* imageryPath, const char* roadsPath,
              const char* buildingsPath, float buildingHeight, int resolution)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (host.pendingLoad.valid())
            throw std::logic_error("A terrain load is already running.");
        const QString dem = optionalPath(demPath);
        if (dem.isEmpty() || resolution < 256 || resolution > 2048)
            throw std::invalid_argument("Specify a DEM path and resolution from 256 to 2048.");
        const QFileInfo demFile(dem);
        if (!demFile.isFile())
            throw std::runtime_error("DEM file does not exist.");
        const QDir demDirectory = demFile.absoluteDir();

        SceneOptions options;
        options.imageryPath
            = existingLayerPath(demDirectory, optionalPath(imageryPath), "Orthophoto file does not exist.");
        options.roadsPath = existingLayerPath(demDirectory, optionalPath(roadsPath), "Road file does not exist.");
        const QString buildings = optionalPath(buildingsPath);
        options.buildingsPath.clear();
        if (!buildings.isEmpty()) {
            if (!std::isfinite(buildingHeight) || buildingHeight < 1.0f || buildingHeight > 300.0f)
                throw std::invalid_argument("Building height must be between 1 and 300 metres.");
            options.buildingsPath = existingLayerPath(demDirectory, buildings, "Building file does not exist.");
            options.buildingHeight = buildingHeight;
        }
        options.terrainPath = demFile.absoluteFilePath();
        options.terrainResolution = resolution;
        options.height = Vantrel3D::HeightReference();
        options.heightFromProject = true;

        host.cameraAnimation.stop();
        host.cancel.store(false);
        host.pendingLoad = std::async(std::launch::async, loadTerrainJob, &host.cancel,
                                      demDirectory.absolutePath(), std::move(options));
        return 1;
    });
}

// The path checks of the buildings front ends run before the guard, so they
// report even for a null handle.
bool hasPath(const char* path)
{
    return path && *path;
}

int refuse(const char* message)
{
    lastError() = QByteArray(message);
    return -1;
}

} // namespace

extern "C" {

int Vantrel3D_LoadTerrain(void* viewer, const char* demPath, int resolution)
{
    return loadScene(viewer, demPath, nullptr, nullptr, nullptr, 9.0f, resolution);
}

int Vantrel3D_LoadTerrainAndImagery(void* viewer, const char* demPath, const char* imageryPath, int resolution)
{
    return Vantrel3D_LoadRoadsOnTerrain(viewer, demPath, imageryPath, nullptr, resolution);
}

int Vantrel3D_LoadRoadsOnTerrain(void* viewer, const char* demPath, const char* imageryPath, const char* roadsPath,
                                 int resolution)
{
    return loadScene(viewer, demPath, imageryPath, roadsPath, nullptr, 9.0f, resolution);
}

int Vantrel3D_LoadBuildingsOnTerrain(void* viewer, const char* demPath, const char* imageryPath,
                                     const char* buildingsPath, float buildingHeight, int resolution)
{
    if (!hasPath(buildingsPath))
        return refuse("Building path is required.");
    return loadScene(viewer, demPath, imageryPath, nullptr, buildingsPath, buildingHeight, resolution);
}

int Vantrel3D_LoadFeaturesOnTerrain(void* viewer, const char* demPath, const char* imageryPath,
                                    const char* roadsPath, const char* buildingsPath, float buildingHeight,
                                    int resolution)
{
    if (!hasPath(roadsPath) || !hasPath(buildingsPath))
        return refuse("Road and building paths are required.");
    return loadScene(viewer, demPath, imageryPath, roadsPath, buildingsPath, buildingHeight, resolution);
}

} // extern "C"
