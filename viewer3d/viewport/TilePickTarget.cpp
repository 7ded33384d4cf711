#include "viewer3d/viewport/TilePickTarget.h"

#include <QScopeGuard>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanWindow>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::int64_t tilePickPixelLimit = 0x1000000;

[[noreturn]] void tilePickAllocationFailed()
{
    throw std::runtime_error("Tile picking Vulkan allocation failed");
}

void tilePickCheck(VkResult result)
{
    if (result != VK_SUCCESS)
        tilePickAllocationFailed();
}

std::uint32_t tilePickMemoryType(QVulkanWindow& window, std::uint32_t allowed, VkMemoryPropertyFlags wanted)
{
    VkPhysicalDeviceMemoryProperties properties{};
    window.vulkanInstance()->functions()->vkGetPhysicalDeviceMemoryProperties(window.physicalDevice(), &properties);
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((allowed & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted)
            return i;
    }
    throw std::runtime_error("Tile picking memory type unavailable");
}

VkDeviceMemory tilePickAllocate(TilePickTarget& target, QVulkanWindow& window, const VkMemoryRequirements& needs,
                                VkMemoryPropertyFlags wanted)
{
    VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = needs.size;
    info.memoryTypeIndex = tilePickMemoryType(window, needs.memoryTypeBits, wanted);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    tilePickCheck(target.functions->vkAllocateMemory(target.device, &info, nullptr, &memory));
    return memory;
}

void tilePickImage(TilePickTarget& target, QVulkanWindow& window, std::size_t index, VkFormat format,
                   VkImageUsageFlags usage, VkImageAspectFlags aspect)
{
    QVulkanDeviceFunctions* f = target.functions;
    VkImageCreateInfo image{};
    image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = format;
    image.extent = {std::uint32_t(target.size.width()), std::uint32_t(target.size.height()), 1};
    image.mipLevels = 1;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    image.usage = usage;
    image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    tilePickCheck(f->vkCreateImage(target.device, &image, nullptr, &target.images[index]));
    VkMemoryRequirements needs{};
    f->vkGetImageMemoryRequirements(target.device, target.images[index], &needs);
    target.memories[index] = tilePickAllocate(target, window, needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    tilePickCheck(f->vkBindImageMemory(target.device, target.images[index], target.memories[index], 0));

    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = target.images[index];
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {aspect, 0, 1, 0, 1};
    tilePickCheck(f->vkCreateImageView(target.device, &view, nullptr, &target.views[index]));
}

void tilePickRenderPass(TilePickTarget& target, VkFormat depthFormat)
{
    std::array<VkAttachmentDescription, 2> attachments{};
    attachments[0].format = target.colorFormat;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[1].format = depthFormat;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    subpass.pDepthStencilAttachment = &depth;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = std::uint32_t(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    tilePickCheck(target.functions->vkCreateRenderPass(target.device, &info, nullptr, &target.renderPass));
}

bool tilePickHasStencil(VkFormat format)
{
    return format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT
        || format == VK_FORMAT_D32_SFLOAT_S8_UINT || format == VK_FORMAT_S8_UINT;
}

} // namespace

void ensureTilePickTarget(TilePickTarget& target, QVulkanWindow& window)
{
    const QSize size = window.swapChainImageSize();
    if (target.framebuffer != VK_NULL_HANDLE && target.size == size)
        return;
    // A target of an earlier size may still be read by a frame in flight.
    if (target.framebuffer != VK_NULL_HANDLE)
        target.functions->vkDeviceWaitIdle(target.device);
    releaseTilePickTarget(target);
    target.device = window.device();
    target.functions = window.vulkanInstance()->deviceFunctions(target.device);
    const VkFormat colorFormat
        = target.forcedColorFormat != VK_FORMAT_UNDEFINED ? target.forcedColorFormat : window.colorFormat();
    const VkFormat depthFormat = window.depthStencilFormat();
    if (window.sampleCountFlagBits() != VK_SAMPLE_COUNT_1_BIT || size.width() < 1 || size.height() < 1
        || std::int64_t(size.width()) * size.height() > tilePickPixelLimit)
        throw std::runtime_error("Tile picking target exceeds supported size/sample count");
    if (colorFormat != VK_FORMAT_B8G8R8A8_UNORM && colorFormat != VK_FORMAT_R8G8B8A8_UNORM)
        throw std::runtime_error("Tile picking requires an UNORM color target");
    target.size = size;
    target.colorFormat = colorFormat;

    tilePickImage(target, window, 0, colorFormat,
                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
    // A view that is a depth-stencil attachment names every aspect its
    // format has.
    tilePickImage(target, window, 1, depthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                  VK_IMAGE_ASPECT_DEPTH_BIT | (tilePickHasStencil(depthFormat) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0));
    tilePickRenderPass(target, depthFormat);

    VkFramebufferCreateInfo framebuffer{};
    framebuffer.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebuffer.renderPass = target.renderPass;
    framebuffer.attachmentCount = std::uint32_t(target.views.size());
    framebuffer.pAttachments = target.views.data();
    framebuffer.width = std::uint32_t(size.width());
    framebuffer.height = std::uint32_t(size.height());
    framebuffer.layers = 1;
    tilePickCheck(target.functions->vkCreateFramebuffer(target.device, &framebuffer, nullptr, &target.framebuffer));

    VkBufferCreateInfo buffer{};
    buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    buffer.size = VkDeviceSize(size.width()) * VkDeviceSize(size.height()) * 4;
    buffer.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    tilePickCheck(target.functions->vkCreateBuffer(target.device, &buffer, nullptr, &target.readBackBuffer));
    VkMemoryRequirements needs{};
    target.functions->vkGetBufferMemoryRequirements(target.device, target.readBackBuffer, &needs);
    target.readBackMemory = tilePickAllocate(target, window, needs,
                                             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    tilePickCheck(target.functions->vkBindBufferMemory(target.device, target.readBackBuffer, target.readBackMemory, 0));
}

void releaseTilePickTarget(TilePickTarget& target)
{
    QVulkanDeviceFunctions* f = target.functions;
    if (!f)
        return;
    const VkDevice device = target.device;
    if (target.framebuffer != VK_NULL_HANDLE)
        f->vkDestroyFramebuffer(device, target.framebuffer, nullptr);
    if (target.renderPass != VK_NULL_HANDLE)
        f->vkDestroyRenderPass(device, target.renderPass, nullptr);
    for (std::size_t i = 0; i < 2; ++i) {
        if (target.views[i] != VK_NULL_HANDLE)
            f->vkDestroyImageView(device, target.views[i], nullptr);
        if (target.images[i] != VK_NULL_HANDLE)
            f->vkDestroyImage(device, target.images[i], nullptr);
        if (target.memories[i] != VK_NULL_HANDLE)
            f->vkFreeMemory(device, target.memories[i], nullptr);
    }
    if (target.readBackBuffer != VK_NULL_HANDLE)
        f->vkDestroyBuffer(device, target.readBackBuffer, nullptr);
    if (target.readBackMemory != VK_NULL_HANDLE)
        f->vkFreeMemory(device, target.readBackMemory, nullptr);
    const VkFormat forced = target.forcedColorFormat;
    target = TilePickTarget{};
    target.functions = f;
    target.device = device;
    target.forcedColorFormat = forced;
}

QImage readTilePickTarget(TilePickTarget& target, const std::function<void()>& beforeRead)
{
    // Each pick builds a fresh target: this one goes on every way out.
    const auto release = qScopeGuard([&target] { releaseTilePickTarget(target); });
    if (beforeRead)
        beforeRead();
    if (!target.functions || target.readBackMemory == VK_NULL_HANDLE)
        tilePickAllocationFailed();
    tilePickCheck(target.functions->vkDeviceWaitIdle(target.device));
    void* mapped = nullptr;
    tilePickCheck(target.functions->vkMapMemory(target.device, target.readBackMemory, 0, VK_WHOLE_SIZE, 0, &mapped));
    const QImage copy = QImage(static_cast<const uchar*>(mapped), target.size.width(), target.size.height(),
                               qsizetype(target.size.width()) * 4, QImage::Format_RGBA8888)
                            .copy();
    target.functions->vkUnmapMemory(target.device, target.readBackMemory);
    if (target.colorFormat == VK_FORMAT_B8G8R8A8_UNORM)
        return copy.rgbSwapped();
    return copy;
}

} // namespace Vantrel3D
