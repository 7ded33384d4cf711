// Qt's renderer hooks and the frame.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanWindow>

namespace Vantrel3D::GlobeRuntime {

void VulkanRuntimeRenderer::initSwapChainResources()
{
    if (m_options.onSwapChainReady) {
        m_options.onSwapChainReady(*m_window);
    }
}

void VulkanRuntimeRenderer::releaseSwapChainResources()
{
    if (m_options.onSwapChainReleased) {
        m_options.onSwapChainReleased();
    }
}

void VulkanRuntimeRenderer::startNextFrame()
{
    ++m_frameCount;
    setFrameViewport(float(m_window->swapChainImageSize().height()));
    clearAndPresent();
    finishFrame();
}

void VulkanRuntimeRenderer::clearAndPresent()
{
    const QSize size = m_window->swapChainImageSize();
    VkClearValue clear[3]{};
    clear[0].color = {{0.01f, 0.01f, 0.03f, 1.0f}};
    clear[1].depthStencil = {1.0f, 0};
    clear[2].color = clear[0].color;
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = m_window->defaultRenderPass();
    begin.framebuffer = m_window->currentFramebuffer();
    begin.renderArea.extent = {uint32_t(size.width()), uint32_t(size.height())};
    begin.clearValueCount = m_window->sampleCountFlagBits() > VK_SAMPLE_COUNT_1_BIT ? 3 : 2;
    begin.pClearValues = clear;
    VkCommandBuffer commands = m_window->currentCommandBuffer();
    m_deviceFunctions->vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    m_deviceFunctions->vkCmdEndRenderPass(commands);
    if (m_options.presentFrame) {
        m_options.presentFrame(*m_window);
    } else {
        m_window->frameReady();
    }
}

void VulkanRuntimeRenderer::finishFrame()
{
    m_window->setTitle(statusText());
    bool another = false;
    if (m_redrawFrames > 0) {
        --m_redrawFrames;
        another = m_redrawFrames > 0;
    }
    m_frameRequested = another;
    if (another) {
        m_window->requestUpdate();
    }
}

} // namespace Vantrel3D::GlobeRuntime
