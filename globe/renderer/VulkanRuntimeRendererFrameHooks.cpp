// Frame steps not built yet. Each keeps its place in the
// frame order and does nothing until it is built here.

#include "globe/renderer/VulkanRuntimeRenderer.h"

namespace Vantrel3D::GlobeRuntime {

void VulkanRuntimeRenderer::updateSceneLayers(VkCommandBuffer) {}
void VulkanRuntimeRenderer::drawScenes(VkCommandBuffer, bool) {}

} // namespace Vantrel3D::GlobeRuntime
