// The topology boundary overlay's state: which model's edges are shown and
// for which of its revisions. The frame prepares and draws them.
#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/TopologyBoundaryOverlay.h"

#include <stdexcept>
#include <utility>

namespace Vantrel3D {

void VulkanViewport::showTopologyBoundaryLines(std::shared_ptr<const PlacedModel> model,
                                               std::vector<std::array<Vec3f, 2>> edges)
{
    if (!model || model != models.placed.model || model->reference != scene.mesh.reference
        || preview.previewCamera)
        throw std::runtime_error("Topology scene changed. Inspect the current city model.");
    checkTopologyBoundaryEdges(edges);
    overlays.boundaryModel = model;
    overlays.boundaryModelRevision = models.placed.revision;
    overlays.boundaryEdges = std::move(edges);
    requestUpdate();
}

void VulkanViewport::clearTopologyBoundaryLines()
{
    overlays.boundaryEdges = {};
    overlays.boundaryMessage.clear();
    overlays.boundaryModel.reset();
    overlays.boundaryDrawn = false;
    overlays.boundaryDrawnInstances = 0;
    overlays.boundaryFrameBytes = 0;
    requestUpdate();
}

} // namespace Vantrel3D
