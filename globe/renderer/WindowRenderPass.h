#pragma once

#include <vulkan/vulkan_core.h>

class QSize;
class QVulkanDeviceFunctions;
class QVulkanWindow;

namespace Vantrel3D::GlobeRuntime {

// Begins the window's default render pass on `commands`, cleared to the
// globe's night background and the far depth.
void beginWindowRenderPass(
    QVulkanDeviceFunctions* functions, QVulkanWindow* window, VkCommandBuffer commands, const QSize& size);

} // namespace Vantrel3D::GlobeRuntime
