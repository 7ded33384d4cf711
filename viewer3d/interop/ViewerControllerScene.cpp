// Scene installation and what the controller reports of the displayed scene.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/interop/ViewerControllerImpl.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/Scene.h"

#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

std::uint64_t sceneTerrainVertexCount(const TerrainMesh& mesh)
{
    // Vector vertices follow the terrain vertices.
    const std::uint64_t total = terrainVertexCount(mesh);
    const std::uint64_t vectors = std::uint64_t{mesh.roadVertexCount} + mesh.buildingVertexCount;
    return total > vectors ? total - vectors : 0;
}

} // namespace

bool ViewerController::setScene(std::unique_ptr<LoadedScene> scene, QString& error)
{
    VulkanViewport& window = viewport();
    bool installed = false;
    // A failure while the mesh is taken out or moved in is a refusal too: the
    // caller learns it from the text, and the scene is gone either way.
    try {
        installed = window.setLoadedScene(std::move(scene));
        if (!installed)
            error = window.memory.memoryMessage;
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Not enough memory to install the scene. Current scene retained.");
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (installed)
        error.clear();
    return installed;
}

void ViewerController::clearScene()
{
    viewport().clearScene();
}

std::shared_ptr<const Scene> ViewerController::scene() const
{
    return viewport().scene.mesh.scene;
}

std::shared_ptr<const SceneReference> ViewerController::reference() const
{
    return viewport().scene.mesh.reference;
}

SceneStateSnapshot ViewerController::sceneState() const
{
    const VulkanViewport& window = viewport();
    return {window.scene.mesh.reference, window.scene.revision};
}

SceneGeometryCounts ViewerController::sceneGeometryCounts() const
{
    const TerrainMesh& mesh = viewport().scene.mesh;
    return {mesh.reference, std::uint32_t(sceneTerrainVertexCount(mesh)), mesh.roadVertexCount,
            mesh.buildingVertexCount};
}

SceneAttachmentSources ViewerController::attachmentSources() const
{
    const VulkanViewport& window = viewport();
    const std::shared_ptr<const SceneReference>& current = window.scene.mesh.reference;
    SceneAttachmentSources sources;
    if (const std::shared_ptr<const PlacedModel>& model = window.models.placed.model) {
        if (!model->source.isEmpty())
            sources.source = model->source;
        else if (model->reference && model->reference == current)
            sources.modelPlacement = model->placement;
    }
    if (window.streams.tilesActive)
        sources.source = window.streams.tileSource;
    if (!sources.source.isEmpty())
        sources.tileFeatureStyle = window.presentation.tileStyle;
    return sources;
}

// Scene-bound terrain queries.

std::uint64_t ViewerController::terrainTriangleCount(const std::shared_ptr<const SceneReference>& reference) const
{
    const VulkanViewport& window = viewport();
    if (!currentSceneReference(window, reference))
        return 0;
    return sceneTerrainVertexCount(window.scene.mesh) / 3;
}

std::optional<std::array<Vec3d, 3>> ViewerController::terrainTriangle(
    const std::shared_ptr<const SceneReference>& reference, std::uint64_t index) const
{
    const VulkanViewport& window = viewport();
    const SceneReference* current = currentSceneReference(window, reference);
    if (!current || index >= sceneTerrainVertexCount(window.scene.mesh) / 3)
        return std::nullopt;
    std::array<Vec3d, 3> corners;
    try {
        for (std::uint64_t corner = 0; corner < 3; ++corner) {
            const QVector3D p = window.surfacePosition(3 * index + corner);
            corners[corner] = current->fromRender(Vec3d{p.x(), p.y(), p.z()}, 1.0);
        }
    } catch (const std::out_of_range&) {
        // The CPU copy was released and no query positions are current.
        return std::nullopt;
    }
    return corners;
}

std::optional<float> ViewerController::terrainRenderHeight(const std::shared_ptr<const SceneReference>& reference,
                                                           float x, float z) const
{
    VulkanViewport& window = viewport();
    if (!currentSceneReference(window, reference) || !std::isfinite(x) || !std::isfinite(z))
        return std::nullopt;
    return window.profileHeightAt(x, z);
}

void ViewerController::setTerrainQueryEnabled(bool enabled)
{
    viewport().selection.terrainQuery = enabled;
}

bool ViewerController::terrainQueryEnabled() const
{
    return viewport().selection.terrainQuery;
}

std::shared_ptr<void> ViewerController::holdTerrainDemand()
{
    return viewport().holdTerrainDemand();
}

} // namespace Vantrel3D
