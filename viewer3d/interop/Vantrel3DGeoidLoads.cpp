// Loads over a DEM with orthometric heights from the regional geoid: a glTF
// model placed on the terrain, and the terrain under a local 3D tileset.
#include "viewer3d/interop/Vantrel3D.h"

#include "viewer3d/interop/RegionalGeoidGrid.h"
#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/interop/Vantrel3DLoadJobs.h"
#include "viewer3d/models/GltfModel.h"
#include "viewer3d/models/GltfModelReader.h"
#include "viewer3d/models/ModelPlacing.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/tiles/LocalTilesetResolver.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <future>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

using Vantrel3D::GltfModel;
using Vantrel3D::ModelPlacement;
using Vantrel3D::PlacedModel;
using Vantrel3D::SceneOptions;
using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;
using Vantrel3D::Interop::Result;

namespace {

// Whole triangles, so that each chunk stays a triangle list.
constexpr std::size_t modelChunkVertices = 43689;
constexpr std::uint64_t modelVertexBudget = 33554432;

const char* const tooSmallForScene = "Model is too small for scene precision.";

struct GeoidLoadPaths {
    QString dem;
    QString imagery;
    QString geoid;
};

// Absolute paths of the given files, in order; any missing one fails with
// `missing`.
template <std::size_t Count>
std::array<QString, Count> requiredFiles(const std::array<const char*, Count>& paths, const char* missing)
{
    std::array<QString, Count> absolute;
    for (std::size_t index = 0; index < Count; ++index) {
        const char* path = paths[index];
        const QFileInfo file(path ? QString::fromUtf8(path) : QString());
        if (!path || !*path || !file.isFile())
            throw std::runtime_error(missing);
        absolute[index] = file.absoluteFilePath();
    }
    return absolute;
}

// DEM and imagery with heights above the regional geoid, whose text file is
// converted to a grid beside it first.
SceneOptions geoidSceneOptions(const GeoidLoadPaths& paths, int resolution)
{
    SceneOptions options;
    options.terrainPath = paths.dem;
    options.imageryPath = paths.imagery;
    options.roadsPath.clear();
    options.buildingsPath.clear();
    options.terrainResolution = resolution;
    options.heightFromProject = true;
    options.height.unit = QStringLiteral("m");
    options.height.datum = Vantrel3D::HeightDatum::Orthometric;
    options.height.unitAssumed = false;
    options.height.geoidModel = QStringLiteral("EGM08D595");
    options.height.geoidGrid = Vantrel3D::convertRegionalGeoid(paths.geoid);
    return options;
}

QString demFolder(const QString& dem)
{
    return QFileInfo(dem).absolutePath();
}

void throwIfCancelled(const std::atomic<bool>* cancel)
{
    if (cancel->load())
        throw std::runtime_error("Loading cancelled.");
}

// Places the read model's vertices chunk by chunk in their order; a chunk
// too small for the scene's precision is halved (whole triangles) until
// single triangles, which are dropped.
std::shared_ptr<PlacedModel> placeInChunks(GltfModel model, const Vantrel3D::LoadedScene& scene,
                                           const ModelPlacement& placement, const std::atomic<bool>* cancel)
{
    const std::shared_ptr<const Vantrel3D::SceneReference> reference = scene.reference();
    const auto terrainHeight = [&scene](double longitude, double latitude) {
        return scene.terrainHeight(longitude, latitude);
    };
    std::shared_ptr<PlacedModel> placed;
    // The chunks share everything but the vertices with the read model.
    const std::vector<Vantrel3D::TerrainVertex> vertices = std::move(model.vertices);
    GltfModel chunk = std::move(model);

    // Vertex ranges still to place, the next one last.
    std::vector<std::pair<std::size_t, std::size_t>> pending;
    for (std::size_t begin = vertices.size(); begin > 0;) {
        const std::size_t size = begin % modelChunkVertices ? begin % modelChunkVertices : modelChunkVertices;
        begin -= size;
        pending.emplace_back(begin, size);
    }
    while (!pending.empty()) {
        const auto [begin, size] = pending.back();
        pending.pop_back();
        throwIfCancelled(cancel);
        chunk.vertices.assign(vertices.begin() + std::ptrdiff_t(begin),
                              vertices.begin() + std::ptrdiff_t(begin + size));
        try {
            const std::shared_ptr<const PlacedModel> part
                = Vantrel3D::placeModel(chunk, reference, placement, terrainHeight);
            if (!placed)
                placed = std::make_shared<PlacedModel>(*part);
            else
                placed->vertices.insert(placed->vertices.end(), part->vertices.begin(), part->vertices.end());
        } catch (const std::runtime_error& failure) {
            if (std::string_view(failure.what()) != tooSmallForScene)
                throw;
            if (size == 3)
                continue;
            const std::size_t first = 3 * (size / 6);
            pending.emplace_back(begin + first, size - first);
            pending.emplace_back(begin, first);
        }
    }
    if (!placed || placed->vertices.empty())
        throw std::runtime_error("No triangles survive scene precision.");
    return placed;
}

// Midpoint and half diagonal of the axis-aligned bounds of the positions.
void computeBoundingSphere(PlacedModel& model)
{
    std::array<float, 3> low = {1e10f, 1e10f, 1e10f};
    std::array<float, 3> high = {-1e10f, -1e10f, -1e10f};
    for (const Vantrel3D::TerrainVertex& vertex : model.vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], vertex.position[axis]);
            high[axis] = std::max(high[axis], vertex.position[axis]);
        }
    }
    float squared = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        model.boundsCentre[axis] = (low[axis] + high[axis]) * 0.5f;
        const float extent = high[axis] - low[axis];
        squared += extent * extent;
    }
    model.boundsRadius = std::sqrt(squared) * 0.5f;
}

// Runs on the load's worker thread. A non-standard exception escapes to the
// poll.
Result loadModelJob(std::atomic<bool>* cancel, GeoidLoadPaths paths, QString modelPath, ModelPlacement placement,
                    int resolution)
{
    Result result;
    try {
        const SceneOptions options = geoidSceneOptions(paths, resolution);
        result.scene = Vantrel3D::Interop::loadCancellableScene(demFolder(paths.dem), options, result.message,
                                                                cancel);
        if (!result.scene)
            return result;
        GltfModel model = Vantrel3D::readGltfModel(modelPath, *cancel, {}, modelVertexBudget,
                                                   Vantrel3D::DegenerateTrianglePolicy::Skip);
        const std::shared_ptr<PlacedModel> placed
            = placeInChunks(std::move(model), *result.scene, placement, cancel);
        computeBoundingSphere(*placed);
        result.placedModel = placed;
    } catch (const std::exception& failure) {
        result.message = QString::fromUtf8(failure.what());
        result.scene.reset();
        result.placedModel.reset();
    }
    return result;
}

// Every content must be a local file that exists.
void requireLocalContents(const Vantrel3D::Tileset& tileset)
{
    for (const Vantrel3D::TilesetTile& tile : tileset.tiles) {
        for (const Vantrel3D::TilesetContent& content : tile.contents) {
            if (!content.url.isLocalFile() || !QFileInfo(content.url.toLocalFile()).isFile())
                throw std::runtime_error("Tileset has a missing or non-local content file.");
        }
    }
}

Result loadTilesTerrainJob(std::atomic<bool>* cancel, GeoidLoadPaths paths, QString tilesetPath, int resolution)
{
    Result result;
    try {
        requireLocalContents(Vantrel3D::resolveLocalTileset(tilesetPath, *cancel));
        const SceneOptions options = geoidSceneOptions(paths, resolution);
        result.scene = Vantrel3D::Interop::loadCancellableScene(demFolder(paths.dem), options, result.message,
                                                                cancel);
    } catch (const std::exception& failure) {
        result.message = QString::fromUtf8(failure.what());
        result.scene.reset();
    }
    return result;
}

Host& requireIdleHost(void* viewer)
{
    Host& host = requireHost(viewer);
    if (host.pendingLoad.valid())
        throw std::logic_error("A load is already running.");
    return host;
}

bool validResolution(int resolution)
{
    return resolution >= 256 && resolution <= 2048;
}

} // namespace

extern "C" {

int Vantrel3D_LoadModelOnTerrain(void* viewer, const char* demPath, const char* imageryPath, const char* modelPath,
                                 const char* geoidSamplePath, const double* placement, int resolution)
{
    return guarded([&] {
        Host& host = requireIdleHost(viewer);
        if (!placement || !validResolution(resolution))
            throw std::invalid_argument("Invalid placement or resolution.");
        if (!std::all_of(placement, placement + 7, [](double value) { return std::isfinite(value); }))
            throw std::invalid_argument("Placement must be finite.");
        if (std::fabs(placement[0]) > 180.0 || std::fabs(placement[1]) > 90.0 || placement[6] < 0.01
            || placement[6] > 100.0)
            throw std::invalid_argument("Invalid coordinates or scale.");
        const auto files = requiredFiles<4>({demPath, imageryPath, modelPath, geoidSamplePath},
                                            "Required model, geoid or raster file is missing.");

        ModelPlacement where;
        where.useTileEcefTransform = false;
        where.longitude = placement[0];
        where.latitude = placement[1];
        where.height = placement[2];
        where.heading = placement[3];
        where.pitch = placement[4];
        where.roll = placement[5];
        where.scale = placement[6];
        where.heightMode = Vantrel3D::ModelHeightMode::Terrain;

        host.cameraAnimation.stop();
        host.cancel.store(false);
        host.pendingLoad = std::async(std::launch::async, loadModelJob, &host.cancel,
                                      GeoidLoadPaths{files[0], files[1], files[3]}, files[2], where, resolution);
        return 1;
    });
}

int Vantrel3D_LoadTilesTerrain(void* viewer, const char* demPath, const char* imageryPath,
                               const char* geoidSamplePath, const char* tilesetPath, int resolution)
{
    return guarded([&] {
        Host& host = requireIdleHost(viewer);
        if (!validResolution(resolution))
            throw std::invalid_argument("Invalid terrain resolution.");
        const auto files = requiredFiles<4>({demPath, imageryPath, geoidSamplePath, tilesetPath},
                                            "Required sample file is missing.");
        host.cameraAnimation.stop();
        host.cancel.store(false);
        host.pendingLoad = std::async(std::launch::async, loadTilesTerrainJob, &host.cancel,
                                      GeoidLoadPaths{files[0], files[1], files[2]}, files[3], resolution);
        return 1;
    });
}

} // extern "C"
