// Frame steps not built yet. Each keeps its place in the
// frame order and does nothing until it is built here.

#include "globe/renderer/VulkanRuntimeRenderer.h"

namespace Vantrel3D::GlobeRuntime {

void VulkanRuntimeRenderer::updateTerrainMesh(VkCommandBuffer) {}
void VulkanRuntimeRenderer::updateSceneLayers(VkCommandBuffer) {}
void VulkanRuntimeRenderer::requestTex(GpuTile&, const TileKey&) {}
void VulkanRuntimeRenderer::requestRasterOverlays() {}
void VulkanRuntimeRenderer::updateVectorLayers(const std::vector<TileKey>&) {}
void VulkanRuntimeRenderer::drawTerrainMesh(VkCommandBuffer) {}
void VulkanRuntimeRenderer::drawScenes(VkCommandBuffer, bool) {}
void VulkanRuntimeRenderer::drawVectorOverlays(VkCommandBuffer, MarkerPlacement&) {}

// Decoded tiles are taken in here with their upload budgets.
void VulkanRuntimeRenderer::intakeTiles(VkCommandBuffer)
{
    m_colourTakenThisFrame = 0;
    m_elevationTakenThisFrame = 0;
    if (m_intakeHookForTesting) {
        m_intakeHookForTesting();
    }
}

} // namespace Vantrel3D::GlobeRuntime
