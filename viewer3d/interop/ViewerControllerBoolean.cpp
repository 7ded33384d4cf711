// The displayed result of a Boolean city analysis.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/analyses/BooleanProjectRecord.h"
#include "viewer3d/interop/ViewerControllerImpl.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/Scene.h"

#include <stdexcept>
#include <utility>

namespace Vantrel3D {

bool boxBooleanAvailable()
{
    return false;
}

void ViewerController::setBooleanResult(RestoredBoolean result)
{
    VulkanViewport& window = viewport();
    const TerrainMesh& mesh = window.scene.mesh;
    if (result.layer) {
        const bool sameScene = mesh.scene && mesh.reference && result.layer->reference == mesh.reference
            && result.layer->sceneId == mesh.scene->sceneId
            && (!result.renderModel || result.renderModel->reference == mesh.reference);
        if (!sameScene)
            throw std::invalid_argument("Boolean result belongs to another scene");
    } else if (result.renderModel) {
        throw std::invalid_argument("Boolean geometry requires an analysis record");
    }
    // The viewport drops the held record and any Boolean selection with the
    // old geometry; the new record follows it.
    window.setAnalysisModel(std::move(result.renderModel));
    window.models.analysisBoolean = std::move(result.layer);
    window.setAnalysisModelVisible(result.visible);
    window.requestUpdate();
}

void ViewerController::setBooleanResultVisible(bool visible)
{
    VulkanViewport& window = viewport();
    window.setAnalysisModelVisible(visible);
    window.requestUpdate();
}

void ViewerController::clearBooleanResult()
{
    VulkanViewport& window = viewport();
    // Only the geometry goes; the record stays for the project.
    std::shared_ptr<const CityBooleanAnalysisLayer> layer = window.models.analysisBoolean;
    window.setAnalysisModel(nullptr);
    window.models.analysisBoolean = std::move(layer);
}

BooleanResultState ViewerController::booleanResultState() const
{
    const ViewportModels& models = viewport().models;
    return {models.analysis.model != nullptr, models.analysisVisible};
}

BooleanSelectionSnapshot ViewerController::booleanSelection() const
{
    const VulkanViewport& window = viewport();
    BooleanSelectionSnapshot snapshot;
    snapshot.layer = window.models.analysisBoolean;
    snapshot.selected = window.selection.booleanTriangle.has_value();
    snapshot.triangle = window.selection.booleanTriangle.value_or(0);
    return snapshot;
}

QJsonObject ViewerController::booleanProjectRecord() const
{
    const VulkanViewport& window = viewport();
    const std::shared_ptr<const CityBooleanAnalysisLayer>& layer = window.models.analysisBoolean;
    if (!layer)
        return {};
    const TerrainMesh& mesh = window.scene.mesh;
    if (!mesh.scene || !mesh.reference)
        throw std::logic_error("Boolean result requires a scene");
    return saveBooleanProject(*layer, window.models.analysisVisible, mesh.scene->sceneId, mesh.reference);
}

} // namespace Vantrel3D
