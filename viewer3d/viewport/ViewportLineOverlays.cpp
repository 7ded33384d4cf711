// The topology boundary overlay's state; the front validates the edges.
#include "viewer3d/viewport/VulkanViewport.h"

#include <utility>

namespace Vantrel3D {

void VulkanViewport::showTopologyBoundaryLines(std::shared_ptr<const PlacedModel> model,
                                               std::vector<std::array<Vec3f, 2>> edges)
{
    overlays.boundaryModel = std::move(model);
    overlays.boundaryEdges = std::move(edges);
    overlays.boundaryMessage.clear();
    requestUpdate();
}

void VulkanViewport::clearTopologyBoundaryLines()
{
    overlays.boundaryModel.reset();
    overlays.boundaryEdges = {};
    overlays.boundaryMessage.clear();
    requestUpdate();
}

} // namespace Vantrel3D
