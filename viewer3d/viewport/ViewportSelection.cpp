#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"
#include "viewer3d/scene/FeatureSelection.h"
#include "viewer3d/scene/FindLayer.h"
#include "viewer3d/scene/Scene.h"

#include <vector>

namespace Vantrel3D {

bool VulkanViewport::rangeVisible(std::uint64_t index) const
{
    const TerrainMesh& mesh = scene.mesh;
    if (index >= mesh.featureRanges.size())
        return false;
    const std::vector<std::uint8_t>& mask = presentation.filterMask;
    if (!mask.empty() && (index >= mask.size() || mask[index] == 0))
        return false;
    const std::uint64_t firstBuildingVertex = mesh.firstVectorVertex + mesh.roadVertexCount;
    const bool building = mesh.featureRanges[index].firstVertex >= firstBuildingVertex;
    const LayerAppearance& layer
        = display.layers[static_cast<std::size_t>(building ? DisplayLayer::Buildings : DisplayLayer::Roads)];
    return layer.visible && layer.opacity > 0.0f;
}

void VulkanViewport::finishSelectionChange()
{
    ++presentation.appearanceRevision;
    if (notifications.selectionChanged)
        notifications.selectionChanged();
    requestUpdate();
}

void VulkanViewport::dropModelSelections()
{
    selection.citySurface.reset();
    selection.tileTriangle.reset();
    selection.tileFeatureId.reset();
    selection.booleanTriangle.reset();
    selection.point.reset();
    selection.pointPosition.reset();
}

void VulkanViewport::clearSelection()
{
    dropModelSelections();
    selection.ranges.clear();
    selection.activeRange = noActiveRange;
    finishSelectionChange();
}

void VulkanViewport::clearHiddenSelection()
{
    for (auto it = selection.ranges.begin(); it != selection.ranges.end();) {
        if (rangeVisible(*it))
            ++it;
        else
            it = selection.ranges.erase(it);
    }
    if (!selection.ranges.count(selection.activeRange))
        selection.activeRange = selection.ranges.empty() ? noActiveRange : *selection.ranges.rbegin();
    finishSelectionChange();
}

void VulkanViewport::clearPointSelection()
{
    if (!selection.point)
        return;
    selection.point.reset();
    selection.pointPosition.reset();
    if (notifications.selectionChanged)
        notifications.selectionChanged();
    requestUpdate();
}

bool VulkanViewport::selectFeatureRanges(const std::vector<std::uint64_t>& indices)
{
    const TerrainMesh& mesh = scene.mesh;
    if (!mesh.scene)
        return false;
    const std::vector<std::size_t> picked(indices.begin(), indices.end());
    const std::optional<std::set<std::size_t>> result = prepareFeatureSelection(
        *mesh.scene, mesh.featureRanges, picked, [this](std::size_t index) { return rangeVisible(index); });
    if (!result)
        return false;
    dropModelSelections();
    selection.ranges = std::set<std::uint64_t>(result->begin(), result->end());
    // The first request becomes active even when the result lacks it.
    selection.activeRange = indices.empty() ? noActiveRange : indices.front();
    finishSelectionChange();
    return true;
}

bool VulkanViewport::selectFeatureRange(std::uint64_t index)
{
    return selectFeatureRanges(std::vector<std::uint64_t>{index});
}

bool VulkanViewport::selectCitySurface(const std::shared_ptr<const PlacedModel>& model, std::uint64_t surface)
{
    if (!model || model != models.placed.model || !scene.mesh.reference || model->reference != scene.mesh.reference
        || !model->cityJson)
        return false;
    const CityJsonModelData& city = *model->cityJson;
    if (surface >= city.faces.size() || !cityJsonSurfaceShown(city, city.faces[std::size_t(surface)]))
        return false;
    dropModelSelections();
    selection.ranges.clear();
    selection.activeRange = noActiveRange;
    selection.citySurface = surface;
    finishSelectionChange();
    return true;
}

void VulkanViewport::activateSelection(std::uint64_t index)
{
    if (!selection.ranges.count(index) || !rangeVisible(index))
        return;
    ++presentation.appearanceRevision;
    selection.activeRange = index;
    if (notifications.selectionChanged)
        notifications.selectionChanged();
}

std::vector<std::uint64_t> VulkanViewport::selectedIndices() const
{
    std::vector<std::uint64_t> visible;
    visible.reserve(selection.ranges.size());
    for (const std::uint64_t index : selection.ranges) {
        if (rangeVisible(index))
            visible.push_back(index);
    }
    return visible;
}

const FeatureDrawRange* VulkanViewport::selectedRange() const
{
    const std::uint64_t index = selection.activeRange;
    if (!selection.ranges.count(index) || !rangeVisible(index))
        return nullptr;
    return &scene.mesh.featureRanges[std::size_t(index)];
}

const Feature* VulkanViewport::selectedFeature() const
{
    const FeatureDrawRange* range = selectedRange();
    if (!range || !scene.mesh.scene)
        return nullptr;
    const Layer* layer = findLayer(*scene.mesh.scene, range->layer);
    if (!layer)
        return nullptr;
    for (const Feature& feature : layer->features) {
        if (feature.id == range->featureId)
            return &feature;
    }
    return nullptr;
}

} // namespace Vantrel3D
