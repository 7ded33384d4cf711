// The per-feature mask that background vector queries start from.
#include "viewer3d/interop/ViewerController.h"

#include "viewer3d/interop/ViewerControllerImpl.h"

#include <stdexcept>

namespace Vantrel3D {

VectorQueryMask ViewerController::vectorQueryMask() const
{
    const VulkanViewport& window = viewport();
    const TerrainMesh& mesh = window.scene.mesh;
    const std::vector<FeatureDrawRange>& ranges = mesh.featureRanges;
    const std::vector<std::uint8_t>& filter = window.presentation.filterMask;
    if (!filter.empty() && filter.size() != ranges.size())
        throw std::runtime_error("Layer filter changed. Retry the query.");

    const auto shown = [&window](DisplayLayer layer) {
        const LayerAppearance& appearance = window.display.layers[static_cast<std::size_t>(layer)];
        return appearance.visible && appearance.opacity > 0.0f;
    };
    const std::uint8_t roads = shown(DisplayLayer::Roads) ? 1 : 0;
    const std::uint8_t buildings = shown(DisplayLayer::Buildings) ? 1 : 0;
    const std::uint64_t roadEnd = std::uint64_t{mesh.firstVectorVertex} + mesh.roadVertexCount;

    VectorQueryMask result;
    result.filter = filter;
    result.mask.resize(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (!filter.empty() && filter[i] == 0)
            result.mask[i] = 0;
        else
            result.mask[i] = ranges[i].firstVertex < roadEnd ? roads : buildings;
    }
    return result;
}

} // namespace Vantrel3D
