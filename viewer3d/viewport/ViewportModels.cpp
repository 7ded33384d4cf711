#include "viewer3d/city/CityJsonDisplayFilters.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <utility>

namespace Vantrel3D {

void VulkanViewport::setPlacedModel(std::shared_ptr<const PlacedModel> model, bool fromTileStream)
{
    tilePick.image = QImage();
    model = applyCityJsonSceneTime(std::move(model), presentation.timeFilter);
    if (!fromTileStream) {
        // Another model replaces the stream's content: the stream ends.
        if (streams.tiles)
            delete streams.tiles.data();
        streams.tileSource.clear();
        streams.tileStatus.clear();
        streams.tilesActive = false;
        streams.tileSelectionLimited = false;
        streams.deferredTileCount = 0;
    }
    selection.citySurface.reset();
    selection.tileTriangle.reset();
    selection.tileFeatureId.reset();
    if (!fromTileStream)
        presentation.tileStyle = TileFeatureStyle{};
    ViewportModelSlot& slot = models.placed;
    slot.model = std::move(model);
    ++slot.revision;
    slot.message.clear();
    slot.uploadPending = true;
    if (notifications.selectionChanged)
        notifications.selectionChanged();
    requestUpdate();
}

void VulkanViewport::setPlacedPointCloud(std::shared_ptr<const PlacedModel> model,
                                         std::optional<PointCloudSettings> settings)
{
    if (settings) {
        models.pointCloudSettings = std::move(settings);
        models.pointCloudReference = scene.mesh.reference;
    } else {
        models.pointCloudSettings.reset();
        models.pointCloudReference.reset();
    }
    clearPointSelection();
    ViewportModelSlot& slot = models.pointCloud;
    slot.model = std::move(model);
    ++slot.revision;
    ++models.pointCloudGeneration;
    slot.message.clear();
    streams.copcMessage.clear();
    slot.uploadPending = true;
    requestUpdate();
}

void VulkanViewport::setAnalysisModel(std::shared_ptr<const PlacedModel> model)
{
    selection.booleanTriangle.reset();
    models.analysisBoolean.reset();
    ViewportModelSlot& slot = models.analysis;
    slot.model = std::move(model);
    ++slot.revision;
    slot.message.clear();
    slot.uploadPending = true;
    finishSelectionChange();
}

void VulkanViewport::setAnalysisModelVisible(bool visible)
{
    models.analysisVisible = visible;
    if (!visible && selection.booleanTriangle) {
        selection.booleanTriangle.reset();
        finishSelectionChange();
        return;
    }
    requestUpdate();
}

} // namespace Vantrel3D
