#include "viewer3d/viewport/VulkanViewport.h"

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

} // namespace Vantrel3D
