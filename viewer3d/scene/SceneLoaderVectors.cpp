// Scene loading: roads and buildings placed on the terrain, the project's
// identities and the hierarchy nodes their geometry protects.
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "formats/gdal/common/GdalVectorReader.h"
#include "viewer3d/scene/BuildingExtrusion.h"
#include "viewer3d/scene/FeatureRanges.h"
#include "viewer3d/scene/GdalRegistrationMutex.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/PreparationMemoryReport.h"
#include "viewer3d/scene/RoadMesh.h"
#include "viewer3d/scene/SceneLoaderSteps.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainFlatTriangle.h"
#include "viewer3d/scene/TerrainHeightAt.h"
#include "viewer3d/scene/TerrainLoadStages.h"
#include "viewer3d/scene/VectorDetailReader.h"
#include "viewer3d/scene/VectorLayerReader.h"
#include "viewer3d/scene/VectorPlacement.h"
#include "viewer3d/scene/VectorReprojection.h"
#include "viewer3d/scene/VertexBounds.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel3D {

namespace {

using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel::Core::Shapes::GisShapeType;

// Places one shape into the mesh; true when it produced geometry.
using ScenePlacer = std::function<bool(const GisShape& shape, Feature& feature)>;
// The most vertices placing one shape can add.
using SceneVertexBound = std::function<std::uint64_t(const GisShape& shape, const Feature& feature)>;

struct VectorStage {
    int kind;
    TerrainLoadStage detailStage;
    int readingPercent;
    int basePercent;
    int spanPercent;
    QString readingText;
    QString preparingText;
};

std::uint32_t vertexCountSince(const TerrainMesh& mesh, std::uint64_t first)
{
    const std::uint64_t count = mesh.vertices.size() - first;
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("CPU geometry size overflow.");
    return static_cast<std::uint32_t>(count);
}

// The two reads of one source merged into `layer`, reprojected to WGS84.
GdalVectorOpenResult readSceneVectorSource(SceneLoadRun& run, const QString& path, const VectorStage& stage,
                                           Layer& layer, std::vector<std::int64_t>& featureOfShape)
{
    TerrainMesh& mesh = run.mesh;
    const std::uint64_t headroom = sceneGeometryHeadroom(mesh);
    const std::uint64_t before = run.payload.usedBytes;
    run.payload.limitBytes = std::min(run.options.loadBudgets[0], headroom / 3 + before);
    std::vector<VectorDetail> details =
        readVectorDetails(path, &run.payload, terrainStageCallback(run.control, stage.detailStage));
    // The new payload is held three times over while both reads are alive.
    run.extraBytes = run.payload.usedBytes + 2 * (run.payload.usedBytes - before);
    run.refreshBudget();
    GdalVectorOpenResult dataset;
    {
        std::lock_guard<std::mutex> lock(gdalRegistrationMutex());
        dataset = Vantrel::Formats::Common::Gdal::readVectorDataset(path, {});
    }
    readVectorLayer(layer, path, stage.kind, dataset, featureOfShape, details);
    reprojectToWgs84(path, dataset);
    return dataset;
}

// Room for the whole layer in one step, so that the vertex array (terrain
// and the layers before) is not copied again at each growth. Only a hint: a
// shape the bound fails on fails again when placed, and without the room the
// array grows triangle by triangle as before.
void reserveSceneLayer(TerrainMesh& mesh, const GdalVectorOpenResult& dataset,
                       const std::vector<std::int64_t>& featureOfShape, const Layer& layer,
                       const SceneVertexBound& bound)
{
    std::uint64_t count = 0;
    try {
        for (std::size_t i = 0; i < dataset.shapes.size(); ++i)
            count += bound(*dataset.shapes[i], layer.features.at(static_cast<std::size_t>(featureOfShape.at(i))));
    } catch (const std::exception&) {
        return;
    }
    reserveFlatTriangles(mesh, count);
}

// One vector layer: read, placed shape by shape, recorded and added to the
// scene; `placed` and `skipped` count the features.
void placeSceneLayer(SceneLoadRun& run, const QString& sourcePath, const VectorStage& stage,
                     const LayerPlacement& placement, const SceneVertexBound& bound, const ScenePlacer& place,
                     const std::function<QString(const GisShape&, const Feature&)>& reason, std::int32_t& placed,
                     std::int32_t& skipped)
{
    TerrainMesh& mesh = run.mesh;
    run.control.report(stage.readingPercent, stage.readingText);
    Layer layer = newSceneLayer(stage.kind);
    if (!sourcePath.isEmpty()) {
        const QString path = run.folder.filePath(sourcePath);
        std::vector<std::int64_t> featureOfShape;
        GdalVectorOpenResult dataset = readSceneVectorSource(run, path, stage, layer, featureOfShape);
        skipped += static_cast<std::int32_t>(layer.features.size() - dataset.shapes.size());
        reserveSceneLayer(mesh, dataset, featureOfShape, layer, bound);
        const std::size_t count = dataset.shapes.size();
        for (std::size_t i = 0; i < count; ++i) {
            run.control.report(stage.basePercent + int(stage.spanPercent * std::int64_t(i) / std::int64_t(count)),
                               stage.preparingText);
            const GisShape& shape = *dataset.shapes[i];
            const auto featureIndex = static_cast<std::size_t>(featureOfShape.at(i));
            Feature& feature = layer.features.at(featureIndex);
            const std::uint64_t first = mesh.vertices.size();
            if (place(shape, feature))
                ++placed;
            else
                ++skipped;
            recordFeatureResult(mesh, layer, featureIndex, first, reason(shape, feature));
        }
        run.extraBytes = run.payload.usedBytes;
        run.refreshBudget();
    }
    layer.placement = placement;
    run.scene->layers.push_back(std::move(layer));
}

QString rewrittenKey(const QString& key, const QString& oldId, const QString& newId)
{
    return newId + key.mid(oldId.size());
}

} // namespace

void placeSceneVectors(SceneLoadRun& run)
{
    TerrainMesh& mesh = run.mesh;
    const SceneOptions& options = run.options;
    const TerrainGrid& grid = run.grid;
    const TerrainCellTable cells(grid);

    const VectorStage roads{2,  TerrainLoadStage::ReadingRoadDetails,         60, 65, 10,
                            QStringLiteral("Reading roads"), QStringLiteral("Preparing roads")};
    const LayerPlacement& roadPlacement = options.roadsPlacement;
    placeSceneLayer(
        run, options.roadsPath, roads, roadPlacement,
        [&](const GisShape& shape, const Feature& feature) -> std::uint64_t {
            if (shape.shapeType() != GisShapeType::Polyline)
                return 0;
            return roadVertexBound(static_cast<const GisShapePolyline&>(shape), feature.geometry, roadPlacement, grid,
                                   placeVectorVertex);
        },
        [&](const GisShape& shape, Feature& feature) {
            if (shape.shapeType() != GisShapeType::Polyline)
                return false;
            return buildRoadMesh(static_cast<const GisShapePolyline&>(shape), feature.geometry, roadPlacement, grid,
                                 mesh, placeVectorVertex, &cells);
        },
        [](const GisShape& shape, const Feature& feature) {
            if (shape.shapeType() != GisShapeType::Polyline)
                return QStringLiteral("Unsupported road geometry");
            return isTunnelRoad(feature.attributes) ? QStringLiteral("Tunnel omitted from surface")
                                     : QStringLiteral("No valid terrain coverage");
        },
        mesh.roadCount, mesh.skippedRoadCount);
    mesh.roadVertexCount = vertexCountSince(mesh, mesh.firstVectorVertex);

    const VectorStage buildings{3,  TerrainLoadStage::ReadingBuildingDetails, 75, 80, 19,
                                QStringLiteral("Reading buildings"), QStringLiteral("Preparing buildings")};
    const LayerPlacement& buildingPlacement = options.buildingsPlacement;
    const double defaultHeight = options.buildingHeight;
    placeSceneLayer(
        run, options.buildingsPath, buildings, buildingPlacement,
        [](const GisShape& shape, const Feature&) -> std::uint64_t {
            if (shape.shapeType() != GisShapeType::Polygon)
                return 0;
            return buildingVertexBound(static_cast<const GisShapePolygon&>(shape));
        },
        [&](const GisShape& shape, Feature& feature) {
            if (shape.shapeType() != GisShapeType::Polygon)
                return false;
            return extrudeBuilding(static_cast<const GisShapePolygon&>(shape), feature.geometry, buildingPlacement,
                                   grid, defaultHeight, mesh, feature.buildingHeight, &cells);
        },
        [](const GisShape& shape, const Feature&) {
            return shape.shapeType() != GisShapeType::Polygon
                       ? QStringLiteral("Unsupported building geometry")
                       : QStringLiteral("No valid terrain coverage or triangulation");
        },
        mesh.buildingCount, mesh.skippedBuildingCount);
    mesh.extraReportedBytes = run.payload.usedBytes;
    run.grid.positions = std::vector<Vec3d>();
    run.grid.samples = QList<float>();
    run.refreshBudget();
    reportPreparationMemory(run.control, run.imagery.pixels, run.grid, QStringLiteral("indexes"));
}

void applySceneIdentities(SceneLoadRun& run)
{
    TerrainMesh& mesh = run.mesh;
    Scene& scene = *run.scene;
    if (!run.options.sceneId.isEmpty())
        scene.sceneId = run.options.sceneId;
    const QStringList& ids = run.options.layerIds;
    if (!ids.isEmpty()) {
        if (ids.size() != 4 || scene.layers.size() != 4)
            throw std::runtime_error("A project must contain four layer identities.");
        for (std::size_t i = 0; i < scene.layers.size(); ++i) {
            Layer& layer = scene.layers[i];
            const QString oldId = layer.id;
            const QString& newId = ids.at(qsizetype(i));
            layer.id = newId;
            for (Feature& feature : layer.features)
                feature.id = rewrittenKey(feature.id, oldId, newId);
            for (FeatureDrawRange& range : mesh.featureRanges) {
                if (range.layer != oldId)
                    continue;
                range.layer = newId;
                range.featureId = rewrittenKey(range.featureId, oldId, newId);
            }
        }
    }
    mesh.scene = run.scene;
    mesh.buildingVertexCount = vertexCountSince(mesh, std::uint64_t(mesh.firstVectorVertex) + mesh.roadVertexCount);
    mesh.residentCount = mesh.vertices.size();
}

void protectVectorPlacement(TerrainMesh& mesh)
{
    if (mesh.lodNodes.empty())
        return;
    const std::uint64_t roadEnd = std::uint64_t(mesh.firstVectorVertex) + mesh.roadVertexCount;
    std::vector<std::uint32_t> pending;
    for (const FeatureDrawRange& range : mesh.featureRanges) {
        if (range.vertexCount == 0 || range.firstVertex > mesh.vertices.size()
            || range.vertexCount > mesh.vertices.size() - range.firstVertex)
            continue;
        const VertexRangeBounds bounds = vertexRangeBounds(mesh, static_cast<std::uint32_t>(range.firstVertex),
                                                           static_cast<std::uint32_t>(range.vertexCount));
        // Invalid means a non-finite coordinate: such a range protects nothing.
        if (!bounds.valid)
            continue;
        const bool road = range.firstVertex < roadEnd;
        const auto overlaps = [&bounds](const TerrainLodNode& node) {
            return node.boundsMin[0] <= bounds.max[0] && node.boundsMax[0] >= bounds.min[0]
                   && node.boundsMin[2] <= bounds.max[2] && node.boundsMax[2] >= bounds.min[2];
        };
        const auto mark = [road](TerrainLodNode& node) {
            if (road)
                node.touchesRoads = 1;
            else
                node.touchesBuildings = 1;
        };
        if (mesh.lodIndices.empty()) {
            for (TerrainLodNode& node : mesh.lodNodes) {
                if (node.vertexCount != 0 && overlaps(node))
                    mark(node);
            }
            continue;
        }
        // A parent's box is the union of its children's, so a walk from the
        // roots that stops at boxes the range misses finds every overlap.
        pending.assign(mesh.lodIndices.begin(), mesh.lodIndices.end());
        while (!pending.empty()) {
            const std::uint32_t index = pending.back();
            pending.pop_back();
            if (index >= mesh.lodNodes.size())
                continue;
            TerrainLodNode& node = mesh.lodNodes[index];
            if (!overlaps(node))
                continue;
            if (node.vertexCount != 0)
                mark(node);
            for (const std::int32_t child : node.children) {
                if (child >= 0 && std::uint32_t(child) < index)
                    pending.push_back(std::uint32_t(child));
            }
        }
    }
}

} // namespace Vantrel3D
