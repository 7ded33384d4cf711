#include "viewer3d/viewport/TerrainRenderer.h"

#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>

#include <array>

namespace Vantrel3D {

void TerrainRenderer::recordTilePickPass(VkCommandBuffer commands, int, bool& renderPassOpen)
{
    ViewportTilePick& pick = viewport->tilePick;
    QVulkanDeviceFunctions* f = deviceFunctions;
    ensureTilePickTarget(tilePickTarget, *viewport);
    const TilePickTarget& target = tilePickTarget;
    const VkExtent2D extent{std::uint32_t(target.size.width()), std::uint32_t(target.size.height())};

    std::array<VkClearValue, 2> clear{};
    clear[0].color = {{0.0f, 0.0f, 0.0f, 0.0f}};
    clear[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = target.renderPass;
    begin.framebuffer = target.framebuffer;
    begin.renderArea.extent = extent;
    begin.clearValueCount = std::uint32_t(clear.size());
    begin.pClearValues = clear.data();
    f->vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    renderPassOpen = true;
    pickMode = true;
    // The placed model in pick mode: triangle index + 1 where it is seen.
    drawModel(commands, false, false);
    if (tilePickDrawHook)
        tilePickDrawHook(commands);
    pickMode = false;
    f->vkCmdEndRenderPass(commands);
    renderPassOpen = false;

    VkImageMemoryBarrier toTransfer{};
    toTransfer.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    toTransfer.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    toTransfer.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    toTransfer.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    toTransfer.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    toTransfer.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toTransfer.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toTransfer.image = target.images[0];
    toTransfer.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    f->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                            VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &toTransfer);

    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {extent.width, extent.height, 1};
    f->vkCmdCopyImageToBuffer(commands, target.images[0], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              target.readBackBuffer, 1, &copy);

    VkBufferMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = target.readBackBuffer;
    toHost.size = VK_WHOLE_SIZE;
    f->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr,
                            1, &toHost, 0, nullptr);
    ++pick.passes;
    pick.pendingReadBack = [this] { return readTilePickImage(*this); };
}

QImage readTilePickImage(TerrainRenderer& renderer)
{
    return readTilePickTarget(renderer.tilePickTarget, renderer.tilePickReadBackHook);
}

void TerrainRenderer::releaseTilePick()
{
    releaseTilePickTarget(tilePickTarget);
    viewport->tilePick.image = QImage();
    viewport->tilePick.keyValid = false;
    viewport->tilePick.pendingReadBack = nullptr;
}

} // namespace Vantrel3D
