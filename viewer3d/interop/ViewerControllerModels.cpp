// Placed models, previews, point clouds and the tile and COPC streams.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/interop/ViewerControllerImpl.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/streaming/CopcLodStream.h"
#include "viewer3d/models/GltfModel.h"
#include "viewer3d/models/GltfPreviewMesh.h"
#include "viewer3d/models/LasPointCloud.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/PointCloudPlacing.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/streaming/TileStream.h"

#include <QUrl>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t tileBatchMinimum = 64ull * 1024 * 1024;
constexpr std::uint64_t tileBatchMaximum = 128ull * 1024 * 1024;

void requireModelPreviewWindow(const VulkanViewport& window)
{
    if (!window.preview.modelPreview)
        throw std::logic_error("Expected model preview window");
}

void installPreviewTerrain(VulkanViewport& window, TerrainMesh&& mesh)
{
    if (!window.setTerrain(std::move(mesh)))
        throw std::runtime_error(window.memory.memoryMessage.toStdString());
}

// The stand-in terrain a point preview needs before anything is drawn: one
// flat triangle around the origin.
TerrainMesh placeholderPreviewTerrain()
{
    TerrainMesh mesh;
    mesh.vertices.resize(3);
    const float corners[3][3] = {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        for (int axis = 0; axis < 3; ++axis)
            mesh.vertices[i].position[axis] = corners[i][axis];
    }
    mesh.firstVectorVertex = 3;
    return mesh;
}

} // namespace

void ViewerController::setModel(std::shared_ptr<const PlacedModel> model)
{
    VulkanViewport& window = viewport();
    if (model && !currentSceneReference(window, model->reference))
        throw std::invalid_argument("Model belongs to another scene reference");
    window.setPlacedModel(std::move(model), false);
}

ModelState ViewerController::modelState() const
{
    const ViewportModelSlot& slot = viewport().models.placed;
    ModelState state;
    state.attached = slot.model != nullptr;
    state.uploadPending = slot.uploadPending;
    if (slot.model) {
        state.name = slot.model->source.isEmpty() ? slot.model->tilesetSource : slot.model->source;
        state.skippedDegenerateTriangles = slot.model->skippedDegenerateTriangles;
    }
    state.errorText = slot.message;
    state.drawnVertices = slot.drawnVertices;
    return state;
}

void ViewerController::setModelPreview(const GltfModel& model)
{
    VulkanViewport& window = viewport();
    requireModelPreviewWindow(window);
    TerrainMesh mesh = gltfPreviewMesh(model);
    auto placed = std::make_shared<PlacedModel>();
    placed->vertices = mesh.vertices;
    placed->materials = model.materials;
    installPreviewTerrain(window, std::move(mesh));
    window.setPlacedModel(std::move(placed), false);
}

void ViewerController::setPointPreview(const LasPointCloud& points, PointStyle style)
{
    VulkanViewport& window = viewport();
    requireModelPreviewWindow(window);
    std::shared_ptr<const PlacedModel> model = pointPreview(points, style);
    if (terrainVertexCount(window.scene.mesh) == 0)
        installPreviewTerrain(window, placeholderPreviewTerrain());
    window.setPlacedModel(std::move(model), false);
}

void ViewerController::setPointCloud(std::shared_ptr<const PlacedModel> cloud,
                                     std::optional<PointCloudSettings> settings)
{
    VulkanViewport& window = viewport();
    if ((cloud && !currentSceneReference(window, cloud->reference)) || (settings && !window.scene.mesh.reference))
        throw std::invalid_argument("Point cloud requires the current scene reference");
    window.setPlacedPointCloud(std::move(cloud), std::move(settings));
}

void ViewerController::startTileset(const QString& source, bool offline)
{
    startTileset(source, offline, tileBatchMinimum);
}

void ViewerController::startTileset(const QString& source, bool offline, std::uint64_t batchBudget)
{
    if (batchBudget < tileBatchMinimum || batchBudget > tileBatchMaximum)
        throw std::invalid_argument("Tile batch geometry budget must be between 64 and 128 MiB");
    VulkanViewport& window = viewport();
    if (source.trimmed().isEmpty())
        throw std::invalid_argument("Tileset source is empty");
    const SceneReference* reference = window.scene.mesh.reference.get();
    if (!reference || reference->terrainHeight.datum == HeightDatum::Unknown || !std::isfinite(reference->renderScale)
        || reference->renderScale <= 0.0)
        throw std::invalid_argument("Open a georeferenced scene first");
    if (window.display.heightScale != 1.0f)
        throw std::invalid_argument("Automatic tiles require height scale 1.00");
    if (NetworkTiles::isHttp(source))
        validateHttpSource(QUrl(source));
    startTileStream(&window, source, offline, batchBudget);
}

void ViewerController::stopTileset()
{
    VulkanViewport& window = viewport();
    if (window.streams.tiles)
        delete window.streams.tiles.data();
    window.streams.tilesActive = false;
    window.streams.tilesLoading = false;
    window.requestUpdate();
}

TilesetStreamState ViewerController::tilesetState() const
{
    const ViewportStreamControllers& streams = viewport().streams;
    TilesetStreamState state;
    state.source = streams.tileSource;
    state.message = streams.tileStatus;
    state.active = streams.tilesActive;
    state.loading = streams.tilesLoading;
    state.offline = streams.tilesOffline;
    state.tiles = streams.tileCount;
    state.deferredTiles = streams.deferredTileCount;
    state.selectionLimited = streams.tileSelectionLimited;
    state.cacheBytes = streams.tileCacheBytes;
    state.cacheHits = streams.tileCacheHits;
    return state;
}

TileFeatureStyle ViewerController::tilesetStyle() const
{
    return viewport().presentation.tileStyle;
}

void ViewerController::setTilesetStyle(const TileFeatureStyle& style)
{
    viewport().setTileFeatureStyle(style);
}

void ViewerController::startCopc(const LasPointCloud& cloud, std::shared_ptr<const CopcLodIndex> index,
                                 const QString& source, const HeightReference& height, PointStyle style,
                                 std::shared_ptr<const SceneReference> reference)
{
    VulkanViewport& window = viewport();
    const auto styleValue = static_cast<std::int32_t>(style);
    if (!currentSceneReference(window, reference) || !index || !cloud.copc || source.trimmed().isEmpty()
        || styleValue < 0 || styleValue > 3)
        throw std::invalid_argument("COPC requires a source, prepared index, valid style and current reference");
    startCopcLod(&window, cloud, std::move(index), source, height, style, std::move(reference));
}

void ViewerController::stopCopc()
{
    VulkanViewport& window = viewport();
    if (window.streams.copc)
        delete window.streams.copc.data();
    window.streams.copcActive = false;
    window.streams.copcLoading = false;
    window.requestUpdate();
}

CopcStreamState ViewerController::copcState() const
{
    const VulkanViewport& window = viewport();
    const ViewportStreamControllers& streams = window.streams;
    CopcStreamState state;
    state.active = streams.copcActive;
    state.loading = streams.copcLoading;
    state.message = streams.copcMessage;
    state.nodes = streams.copcNodes;
    state.sourcePoints = streams.copcSourcePoints;
    state.updates = streams.copcUpdates;
    state.drawnVertices = window.models.pointCloud.drawnVertices;
    return state;
}

} // namespace Vantrel3D
