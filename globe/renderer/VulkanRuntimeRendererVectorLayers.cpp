// The per-frame vector layer update.

#include "globe/renderer/VulkanRuntimeRenderer.h"

namespace Vantrel3D::GlobeRuntime {

void VulkanRuntimeRenderer::updateVectorLayers(const std::vector<TileKey>&)
{
    // Nothing to prepare and nothing drawn: a terrain change or an empty
    // list leaves no work, so the frame stops asking for more.
    if (m_vectorLayers.empty() && m_overlays.empty() && !m_vectorBuilding) {
        m_vectorDirty = false;
        return;
    }
}

} // namespace Vantrel3D::GlobeRuntime
