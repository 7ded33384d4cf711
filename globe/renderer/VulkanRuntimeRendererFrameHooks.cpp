// Frame steps whose Parts are not built yet. Each keeps its place in the
// frame order and does nothing until its Part replaces it here.

#include "globe/renderer/VulkanRuntimeRenderer.h"

namespace Vantrel3D::GlobeRuntime {

void VulkanRuntimeRenderer::updateTerrainMesh(VkCommandBuffer) {}   // Part 25.123
void VulkanRuntimeRenderer::updateSceneLayers(VkCommandBuffer) {}   // Part 25.141
void VulkanRuntimeRenderer::flushRetired() {}                       // Part 25.120
void VulkanRuntimeRenderer::requestTex(GpuTile&, const TileKey&) {} // Part 25.121
void VulkanRuntimeRenderer::requestRasterOverlays() {}              // Part 25.105
void VulkanRuntimeRenderer::updateVectorLayers(const std::vector<TileKey>&) {} // Part 25.132
void VulkanRuntimeRenderer::drawTerrainMesh(VkCommandBuffer) {}     // Part 25.123
void VulkanRuntimeRenderer::drawScenes(VkCommandBuffer, bool) {}    // Part 25.141
void VulkanRuntimeRenderer::drawVectorOverlays(VkCommandBuffer, MarkerPlacement&) {} // Parts 25.131, 25.142
void VulkanRuntimeRenderer::evictToBudget() {}                      // Part 25.120
void VulkanRuntimeRenderer::evictElevToBudget() {}                  // Part 25.120
bool VulkanRuntimeRenderer::retiredWaiting() const { return false; } // Part 25.120

// Part 25.105: decoded tiles are taken in here with their upload budgets.
void VulkanRuntimeRenderer::intakeTiles(VkCommandBuffer)
{
    m_colourTakenThisFrame = 0;
    m_elevationTakenThisFrame = 0;
    if (m_intakeHookForTesting) {
        m_intakeHookForTesting();
    }
}

// Part 25.120: until the quadtree selection lands, a test may choose the tiles.
void VulkanRuntimeRenderer::selectWithinBudget(std::vector<TileKey>& selection)
{
    selection.clear();
    m_substitutes.clear();
    if (m_selectionHookForTesting) {
        m_selectionHookForTesting(selection);
        for (const TileKey& key : selection) {
            ensureTile(key).lastUsed = m_frameCount;
        }
    }
}

} // namespace Vantrel3D::GlobeRuntime
