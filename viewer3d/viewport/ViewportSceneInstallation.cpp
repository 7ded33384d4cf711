// Installation of a new scene mesh into the viewport, all or nothing.
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/DemandableVertexRelease.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <new>
#include <optional>
#include <utility>

namespace Vantrel3D {

bool VulkanViewport::setLoadedScene(std::unique_ptr<LoadedScene> loaded)
{
    if (!loaded) {
        memory.memoryMessage = QStringLiteral("Missing loaded scene. Current scene retained.");
        return false;
    }
    return setLoadedTerrain(LoadedSceneAccess::take(std::move(loaded)));
}

bool VulkanViewport::setLoadedTerrain(TerrainMesh&& mesh)
{
    // Only what the compact upload can draw without the CPU copies, and what
    // the demand source can give back, is dropped.
    std::uint64_t bytes = 0;
    if (estimateCompactGeometryBytes(mesh, bytes) && bytes <= memory.geometryLimit) {
        releaseDemandableBaseVertices(mesh);
        releaseDemandableLodVertices(mesh);
    }
    const bool ok = setTerrain(std::move(mesh));
    if (ok)
        scene.pendingCpuCopyRelease = true;
    return ok;
}

bool VulkanViewport::setTerrain(TerrainMesh&& mesh)
{
    if (!admitCpuGeometry(mesh, false) || !admitGeometry(mesh) || !admitBaseImagery(mesh))
        return false;
    // Moving the displayed mesh onto itself would empty it.
    if (&mesh != &scene.mesh)
        scene.mesh = std::move(mesh);
    scene.pendingCpuCopyRelease = false;
    // The next terrain query preparation rebuilds the window's own grid.
    terrainQueryGrid.clearance.reset();
    terrainQueryGrid.readinessIndex = -1;
    if (!diagnostics.sceneUploadError.isEmpty() && diagnostics.renderError == diagnostics.sceneUploadError)
        diagnostics.renderError.clear();
    diagnostics.sceneUploadError.clear();
    ++scene.revision;
    clearDetailImagery();

    presentation.filters.clear();
    presentation.filterMask.clear();
    presentation.themeFields.clear();
    presentation.themeColours.clear();
    presentation.timeFilter = SceneTimeFilter();
    for (LayerAppearance& layer : display.layers)
        layer.opacity = 1.0f;
    display.layers[std::size_t(DisplayLayer::Roads)].colour = QColor(Qt::color0);
    display.layers[std::size_t(DisplayLayer::Buildings)].colour = QColor(Qt::color0);

    clearSelection();
    constrainCamera();
    if (notifications.sceneChanged)
        notifications.sceneChanged();
    requestUpdate();
    return true;
}

bool VulkanViewport::setTerrain(const TerrainMesh& mesh)
{
    if (!admitCpuGeometry(mesh, true) || !admitGeometry(mesh) || !admitBaseImagery(mesh))
        return false;
    std::optional<TerrainMesh> copy;
    try {
        copy.emplace(mesh);
    } catch (const std::bad_alloc&) {
        memory.memoryMessage = QStringLiteral("Not enough memory to copy geometry. Current scene preserved.");
        return false;
    }
    return setTerrain(std::move(*copy));
}

void VulkanViewport::clearScene()
{
    const Scene* shown = scene.mesh.scene.get();
    if (!shown)
        return;
    // The layer list stays, without its content and sources.
    auto emptied = std::make_shared<Scene>();
    emptied->sceneId = shown->sceneId;
    emptied->name = shown->name;
    emptied->layers.reserve(shown->layers.size());
    for (const Layer& layer : shown->layers) {
        Layer kept;
        kept.id = layer.id;
        kept.kind = layer.kind;
        kept.buildingLayer = layer.buildingLayer;
        kept.placement = layer.placement;
        emptied->layers.push_back(std::move(kept));
    }
    TerrainMesh empty;
    empty.scene = std::move(emptied);
    empty.reference = scene.mesh.reference;
    setTerrain(std::move(empty));
    for (LayerAppearance& layer : display.layers)
        layer.visible = false;
    requestUpdate();
}

} // namespace Vantrel3D
