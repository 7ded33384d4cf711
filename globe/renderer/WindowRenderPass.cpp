#include "globe/renderer/WindowRenderPass.h"

#include <QSize>
#include <QVulkanFunctions>
#include <QVulkanWindow>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

void beginWindowRenderPass(
    QVulkanDeviceFunctions* functions, QVulkanWindow* window, VkCommandBuffer commands, const QSize& size)
{
    VkClearValue clear[3]{};
    clear[0].color = {{0.01f, 0.01f, 0.03f, 1.0f}};
    clear[1].depthStencil = {1.0f, 0};
    clear[2].color = clear[0].color;
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = window->defaultRenderPass();
    begin.framebuffer = window->currentFramebuffer();
    begin.renderArea.extent = {std::uint32_t(size.width()), std::uint32_t(size.height())};
    // With multisampling the resolve attachment takes the colour again.
    begin.clearValueCount = window->sampleCountFlagBits() > VK_SAMPLE_COUNT_1_BIT ? 3 : 2;
    begin.pClearValues = clear;
    functions->vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
}

} // namespace Vantrel3D::GlobeRuntime
