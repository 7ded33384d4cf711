// Scene loading: the sources, the sample grid, its georeference and the
// orthophoto window; the later stages live beside this file.
#include "viewer3d/scene/SceneLoader.h"

#include "formats/gdal/raster/GdalRasterProvider.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/GdalRegistrationMutex.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/SceneGeoreference.h"
#include "viewer3d/scene/SceneGeoreferencing.h"
#include "viewer3d/scene/SceneLoaderSteps.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainCpuLimits.h"
#include "viewer3d/scene/TerrainLoadSizing.h"
#include "viewer3d/scene/TerrainLoadStages.h"
#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainRasterExtent.h"
#include "viewer3d/scene/TerrainSampleLevel.h"
#include "viewer3d/scene/TerrainSourceRead.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

using Vantrel::Formats::Common::Gdal::GdalRasterProvider;

namespace {

constexpr double kMaxSceneExtent = 200000.0;
constexpr double kMaxLayerOffset = 100000.0;
constexpr int kSourceBlock = 128;
// (2^64 - 1) / 20: beyond it the 20 bytes per output pixel overflow.
constexpr std::uint64_t kMaxImageryPixels = 922337203685477580ull;
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void checkPlacement(const LayerPlacement& placement)
{
    const auto mode = static_cast<std::int32_t>(placement.mode);
    if (mode < 0 || mode > 2)
        fail("Invalid layer height mode.");
    if (!std::isfinite(placement.offsetMetres) || std::abs(placement.offsetMetres) > kMaxLayerOffset)
        fail("Layer height offset is outside the supported range.");
    // Refuses a Z unit other than m, ft and us-ft with the height reference's text.
    HeightReference unit;
    unit.unit = placement.zUnit;
    unit.metres(0.0);
}

// The scene of a project without a DEM.
TerrainMesh emptySceneMesh(const QDir& folder, const SceneOptions& options)
{
    auto scene = std::make_shared<Scene>();
    scene->name = folder.dirName();
    scene->sceneId = options.sceneId.isEmpty() ? newUuidText() : options.sceneId;
    if (!options.layerIds.isEmpty() && options.layerIds.size() != 4)
        fail("Invalid layer identities.");
    for (int kind = 0; kind < 4; ++kind) {
        Layer layer = newSceneLayer(kind);
        if (!options.layerIds.isEmpty())
            layer.id = options.layerIds.at(kind);
        scene->layers.push_back(std::move(layer));
    }
    auto reference = createSceneReference(Geodetic{0.0, 0.0, 0.0});
    reference->terrainHeight = options.height;
    TerrainMesh mesh;
    mesh.scene = std::move(scene);
    mesh.reference = std::move(reference);
    return mesh;
}

// DEM metadata, grid size, georeference and converted samples.
void readSceneSamples(SceneLoadRun& run)
{
    const SceneOptions& options = run.options;
    const std::uint64_t loadBudget = options.loadBudgets[1];
    const std::uint64_t gridBudget = options.loadBudgets[2];
    auto provider = createElevationProvider();
    QString openError;
    // The load reads only the lattice it builds, never the band's value range:
    // an exact range of a huge declared DEM would read every pixel first.
    Vantrel::Formats::Common::Gdal::GdalElevationOpenOptions openOptions;
    openOptions.cancelled = run.control.cancelled;
    openOptions.valueRange = false;
    if (!provider->open(run.folder.filePath(options.terrainPath), 1, &openError, openOptions))
        fail(openError);
    run.dem = provider->metadata();
    const int width = run.dem.width;
    const int height = run.dem.height;
    if (!run.dem.hasWorldTransform || width <= 1 || height <= 1)
        fail("DEM must be a georeferenced raster with at least 2 x 2 samples.");

    const int resolution = std::clamp(options.terrainResolution, 16, 1024);
    const double factor = std::min(double(resolution) / double(std::max(width, height)), 1.0);
    const int columns = std::max(2, static_cast<int>(width * factor));
    const int rows = std::max(2, static_cast<int>(height * factor));
    const bool withImagery = !options.imageryPath.isEmpty();
    const std::uint64_t scratch = terrainScratchBytes(QSize(columns, rows), withImagery);
    requireTemporaryGridBudget(scratch, gridBudget);
    remainingCombinedBudget(loadBudget, run.heldBytes, scratch, options.loadBudgets[3]);

    TerrainGrid& grid = run.grid;
    grid.width = columns;
    grid.height = rows;
    grid.frame = sceneGridFrame(rasterFrameFromWorldTransform(run.dem.worldTransform), width, height, columns, rows);
    grid.transform = createSharedHorizontalTransform(run.dem.projectionWkt);
    run.reference =
        createSceneOrigin(grid.frame, columns, rows, *grid.transform, run.dem.projectionWkt, options.height);
    HeightReference heights = options.height;
    prepareSceneHeightReference(run.folder.absolutePath(), options.heightFromProject, heights);
    run.reference->terrainHeight = heights;
    grid.reference = run.reference;

    grid.samples = readTerrainSource(*provider, QSize(columns, rows), terrainSourceProgressCallback(run.control),
                                     kSourceBlock, gridBudget, run.control.cancelled);
    if (width % columns != 0 || height % rows != 0) {
        run.canonical = writeCanonicalTerrainFile(
            QSize(columns, rows), grid.samples,
            terrainStageCallback(run.control, TerrainLoadStage::StoringCanonicalSamples));
    }
    provider.reset();

    const std::optional<double> noData =
        run.dem.hasNoData ? std::optional<double>(run.dem.noDataValue) : std::nullopt;
    const LoadControl& control = run.control;
    convertSampleHeights(grid.samples, columns, noData, grid.frame, *grid.transform, heights,
                         [&control] { control.report(20, QStringLiteral("Converting terrain heights")); },
                         withImagery ? &run.gridDegrees : nullptr);
}

// ENU positions of the samples and the render scale.
void placeSceneSamples(SceneLoadRun& run)
{
    const SceneOptions& options = run.options;
    TerrainGrid& grid = run.grid;
    const std::uint64_t points = std::uint64_t(grid.width) * std::uint64_t(grid.height);
    const std::uint64_t perPoint = options.imageryPath.isEmpty() ? 24 : 40;
    const std::uint64_t needed = sceneBytesSum(sceneBytesProduct(points, 4), sceneBytesProduct(points, perPoint));
    requireTemporaryGridBudget(needed, options.loadBudgets[2]);
    remainingCombinedBudget(options.loadBudgets[1], run.heldBytes, needed, options.loadBudgets[1]);
    grid.positions.reserve(points);
    requireTemporaryGridBudget(terrainSampleCpuBytes(grid, run.imagery), options.loadBudgets[2]);

    const SceneReference& reference = *run.reference;
    double minEast = std::numeric_limits<double>::infinity();
    double minNorth = minEast;
    double maxEast = -minEast;
    double maxNorth = -minEast;
    // With an orthophoto the conversion kept its degrees, completed here at
    // the samples it skipped, to locate the orthophoto from them too. Without
    // one they are not kept: the scratch stays that of the grid alone.
    std::vector<std::array<double, 2>>& known = run.gridDegrees;
    const bool keep = !known.empty();
    GridRowDegrees degrees;
    const float* samples = grid.samples.constData();
    for (int row = 0; row < grid.height; ++row) {
        const std::size_t rowFirst = std::size_t(row) * std::size_t(grid.width);
        const auto isKnown = [&](int column) { return keep && !std::isnan(known[rowFirst + std::size_t(column)][0]); };
        degrees.clear();
        for (int column = 0; column < grid.width; ++column) {
            if (!isKnown(column))
                degrees.add(grid.frame.world(column, row));
        }
        degrees.transform(*grid.transform);
        std::size_t next = 0;
        for (int column = 0; column < grid.width; ++column) {
            const float sample = samples[rowFirst + std::size_t(column)];
            const bool missing = std::isnan(sample);
            Geodetic position;
            if (isKnown(column)) {
                const std::array<double, 2>& lonLat = known[rowFirst + std::size_t(column)];
                position = Geodetic{lonLat[0], lonLat[1], 0.0};
            } else {
                position = degrees.at(next++, *grid.transform);
                if (keep)
                    known[rowFirst + std::size_t(column)] = {position.longitude, position.latitude};
            }
            Vec3d enu = reference.toEnu(Geodetic{position.longitude, position.latitude, missing ? 0.0 : sample});
            if (missing)
                enu.z = std::numeric_limits<double>::quiet_NaN();
            grid.positions.push_back(enu);
            minEast = std::min(minEast, enu.x);
            maxEast = std::max(maxEast, enu.x);
            minNorth = std::min(minNorth, enu.y);
            maxNorth = std::max(maxNorth, enu.y);
        }
    }
    const double extent = std::max(maxNorth - minNorth, maxEast - minEast);
    if (!std::isfinite(extent) || extent <= 0.0 || extent > kMaxSceneExtent)
        fail("Local scene extent must be positive and at most 200 km; globe scenes are not enabled yet.");
    grid.renderScale = 2.0 / extent;
    run.reference->renderScale = grid.renderScale;
}

std::unique_ptr<GdalRasterProvider> createRasterProvider()
{
    std::lock_guard<std::mutex> lock(gdalRegistrationMutex());
    return std::make_unique<GdalRasterProvider>();
}

// Where the grid lies in the orthophoto.
void locateSceneImagery(SceneLoadRun& run, GdalRasterProvider& raster,
                        std::unique_ptr<HorizontalTransform>& imageryTransform)
{
    const SceneOptions& options = run.options;
    if (options.imageryPath.isEmpty())
        return;
    QString openError;
    if (!raster.open(run.folder.filePath(options.imageryPath), &openError))
        fail(openError);
    const auto& metadata = raster.metadata();
    run.imageryCrs = metadata.projectionWkt;
    imageryTransform = createHorizontalTransform(metadata.projectionWkt);
    run.reference->imageryCrs = metadata.projectionWkt;
    if (!metadata.hasWorldTransform || metadata.width <= 0 || metadata.height <= 0)
        fail("Orthophoto must be georeferenced.");
    run.imageryFrame = rasterFrameFromWorldTransform(metadata.worldTransform);
    run.imageryWidth = metadata.width;
    run.imageryHeight = metadata.height;
    ImageryLocation location =
        locateImagery(run.grid.frame, run.grid.width, run.grid.height, *run.grid.transform, run.imageryFrame,
                      *imageryTransform, run.imageryWidth, run.imageryHeight, options.loadBudgets[2], run.control,
                      &run.gridDegrees);
    run.gridDegrees = {};
    run.imagery.rect = location.window;
    run.imagery.stride = run.grid.width;
    run.imagery.pixels.reserve(location.coordinates.size());
    for (const auto& uv : location.coordinates)
        run.imagery.pixels.emplace_back(uv[0], uv[1]);
    location.coordinates = {};
    raster.setMemoryTileCacheEnabled(false);
}

// The mesh, its outlines and the two raster layers.
void startSceneMesh(SceneLoadRun& run, const HorizontalTransform* imageryTransform)
{
    const SceneOptions& options = run.options;
    TerrainMesh& mesh = run.mesh;
    mesh.cpuBudgetBytes = options.loadBudgets[1];
    mesh.lodVertexLimitBytes = options.loadBudgets[4];
    run.refreshBudget();
    mesh.reference = run.reference;
    mesh.heightScale = static_cast<float>(run.grid.renderScale);
    appendRasterExtent(run.grid, mesh, 0, run.grid.frame, *run.grid.transform, run.dem.width, run.dem.height);
    if (imageryTransform) {
        appendRasterExtent(run.grid, mesh, 1, run.imageryFrame, *imageryTransform, run.imageryWidth,
                           run.imageryHeight);
    }

    run.scene = std::make_shared<Scene>();
    run.scene->name = run.folder.dirName();
    run.scene->sceneId = newUuidText();
    Layer terrain = newSceneLayer(0);
    terrain.path = run.folder.absoluteFilePath(options.terrainPath);
    terrain.crsWkt = run.dem.projectionWkt;
    terrain.placement.mode = LayerHeightMode::Absolute;
    run.scene->layers.push_back(std::move(terrain));
    Layer orthophoto = newSceneLayer(1);
    if (!options.imageryPath.isEmpty())
        orthophoto.path = run.folder.absoluteFilePath(options.imageryPath);
    orthophoto.crsWkt = run.imageryCrs;
    run.scene->layers.push_back(std::move(orthophoto));
}

// The orthophoto window as the mesh's RGBA image.
void readSceneImagery(SceneLoadRun& run, GdalRasterProvider& raster)
{
    const QRect window = run.imagery.rect;
    if (window.isEmpty())
        return;
    const SceneOptions& options = run.options;
    TerrainMesh& mesh = run.mesh;
    const auto request = imageryRequest(window);
    if (request.outputWidth <= 0 || request.outputHeight <= 0)
        fail("Invalid imagery dimensions.");
    const std::uint64_t pixels = std::uint64_t(request.outputWidth) * std::uint64_t(request.outputHeight);
    if (pixels > kMaxImageryPixels)
        fail("Imagery size overflow.");
    // Scratch grids and mesh geometry, beside what the caller's mesh holds.
    const std::uint64_t inUse =
        sceneBytesSum(terrainSampleCpuBytes(run.grid, run.imagery), terrainGeometryCpuBytes(mesh));
    remainingCombinedBudget(options.loadBudgets[1], run.heldBytes, sceneBytesSum(inUse, 20 * pixels),
                            options.loadBudgets[1]);

    run.control.report(36, QStringLiteral("Reading imagery window"));
    QString readError;
    QImage image = raster.readWindow(request, &readError, nullptr, &mesh.imageryLevel);
    if (image.isNull())
        fail(QStringLiteral("Cannot read orthophoto: ") + readError);
    const auto imageBytes = static_cast<std::uint64_t>(std::max<qsizetype>(image.sizeInBytes(), 0));
    remainingCombinedBudget(options.loadBudgets[1], run.heldBytes,
                            sceneBytesSum(inUse, sceneBytesSum(imageBytes, 4 * pixels)), options.loadBudgets[1]);
    // Converted in place when the image is not shared: no second image.
    mesh.imagery = std::move(image).convertToFormat(QImage::Format_RGBA8888);
    image = QImage();
    if (mesh.imagery.isNull())
        fail(QStringLiteral("Cannot read orthophoto: ") + readError);
    run.refreshBudget();
    mesh.imageryRect = window;
    const QString damage = raster.readDamage();
    if (!damage.isEmpty() && run.control.readError)
        run.control.readError(damage);
}

} // namespace

SceneLoadRun::SceneLoadRun(const QString& folderPath, const SceneOptions& options, const LoadControl& control,
                           std::uint64_t heldBytes)
    : options(options)
    , control(control)
    , folder(folderPath)
    , heldBytes(heldBytes)
{
}

std::uint64_t sceneBytesSum(std::uint64_t a, std::uint64_t b)
{
    return b > kMaxBytes - a ? kMaxBytes : a + b;
}

std::uint64_t sceneBytesProduct(std::uint64_t count, std::uint64_t size)
{
    return size != 0 && count > kMaxBytes / size ? kMaxBytes : count * size;
}

std::uint64_t sceneGeometryHeadroom(const TerrainMesh& mesh)
{
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    return used > mesh.cpuGeometryLimitBytes ? 0 : mesh.cpuGeometryLimitBytes - used;
}

void SceneLoadRun::refreshBudget()
{
    checkCombinedCpuLimit(options, heldBytes, grid, imagery, mesh, extraBytes);
}

Layer newSceneLayer(int kind)
{
    Layer layer;
    layer.id = newUuidText();
    layer.kind = kind;
    layer.buildingLayer = kind == 3 ? 1 : 0;
    if (kind == 0)
        layer.name = QStringLiteral("Terrain");
    else if (kind == 1)
        layer.name = QStringLiteral("Orthophoto");
    return layer;
}

bool loadScene(const QString& folder, const SceneOptions& options, TerrainMesh& mesh, QString& summary,
               QString& error, const LoadControl& control)
{
    try {
        control.report(0, QStringLiteral("Reading terrain metadata"));
        if (!std::isfinite(options.buildingHeight) || options.buildingHeight <= 0.0)
            fail("Invalid default building height.");
        checkPlacement(options.roadsPlacement);
        checkPlacement(options.buildingsPlacement);

        const QDir directory(folder);
        if (options.terrainPath.isEmpty()) {
            if (!options.imageryPath.isEmpty() || !options.roadsPath.isEmpty() || !options.buildingsPath.isEmpty())
                fail("Layers require a DEM surface. Remove dependent layers or choose a DEM.");
            TerrainMesh empty = emptySceneMesh(directory, options);
            control.report(100, QStringLiteral("Ready"));
            mesh = std::move(empty);
            summary = QStringLiteral("Empty scene \u2014 open layers to add a DEM and optional sources");
            error.clear();
            return true;
        }
        for (const QString* path : {&options.terrainPath, &options.imageryPath, &options.roadsPath,
                                    &options.buildingsPath}) {
            if (!path->isEmpty() && !directory.exists(*path))
                fail(QStringLiteral("Missing dataset file: ") + directory.filePath(*path));
        }

        SceneLoadRun run(folder, options, control, terrainCpuBytes(mesh));
        readSceneSamples(run);
        placeSceneSamples(run);

        control.report(35, QStringLiteral("Reading orthophoto"));
        std::unique_ptr<GdalRasterProvider> raster = createRasterProvider();
        std::unique_ptr<HorizontalTransform> imageryTransform;
        locateSceneImagery(run, *raster, imageryTransform);
        startSceneMesh(run, imageryTransform.get());
        readSceneImagery(run, *raster);
        raster.reset();
        imageryTransform.reset();

        buildSceneTerrain(run);
        placeSceneVectors(run);
        applySceneIdentities(run);
        control.report(99, QStringLiteral("Protecting vector placement in terrain LOD"));
        protectVectorPlacement(run.mesh);
        finishSceneMesh(run, summary);

        run.mesh.cpuGeometryLimitBytes = options.loadBudgets[3];
        control.report(100, QStringLiteral("Ready"));
        mesh = std::move(run.mesh);
        error.clear();
        return true;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
}

} // namespace Vantrel3D
