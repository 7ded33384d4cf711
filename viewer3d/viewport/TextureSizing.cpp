#include "viewer3d/viewport/TextureSizing.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>
#include <QVulkanWindow>
#include <QtDebug>

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace Vantrel3D {

void throwIfTextureFailure(VkResult result)
{
    if (result != VK_SUCCESS)
        throw std::runtime_error("Vulkan texture operation failed: " + std::to_string(static_cast<int>(result)));
}

namespace {

QVulkanDeviceFunctions* deviceFunctionsOf(const QVulkanWindow& window)
{
    if (window.device() == VK_NULL_HANDLE || !window.vulkanInstance())
        throw std::logic_error("Texture sizing requires a Vulkan device");
    return window.vulkanInstance()->deviceFunctions(window.device());
}

} // namespace

TextureDeviceLimits textureDeviceLimits(const QVulkanWindow& window)
{
    if (window.device() == VK_NULL_HANDLE || !window.vulkanInstance() || !window.physicalDeviceProperties())
        throw std::logic_error("Texture sizing requires a Vulkan device");
    TextureDeviceLimits limits;
    limits.maxImageDimension2D = window.physicalDeviceProperties()->limits.maxImageDimension2D;
    VkFormatProperties properties{};
    window.vulkanInstance()->functions()->vkGetPhysicalDeviceFormatProperties(
        window.physicalDevice(), VK_FORMAT_R8G8B8A8_UNORM, &properties);
    const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT
        | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    limits.linearBlit = (properties.optimalTilingFeatures & needed) == needed;
    return limits;
}

TextureExtent textureExtent(QSize imageSize, bool mipmapped, const TextureDeviceLimits& limits)
{
    TextureExtent extent;
    extent.size = imageSize.isEmpty() ? QSize(1, 1) : imageSize;
    const auto limit = static_cast<int>(std::min<std::uint32_t>(limits.maxImageDimension2D, INT32_MAX));
    if (limit > 0 && (extent.size.width() > limit || extent.size.height() > limit)) {
        extent.size = extent.size.scaled(limit, limit, Qt::KeepAspectRatio);
        extent.size = extent.size.expandedTo(QSize(1, 1));
    }
    if (mipmapped) {
        if (limits.linearBlit) {
            const auto longer = static_cast<unsigned>(std::max(extent.size.width(), extent.size.height()));
            extent.levels = static_cast<std::uint32_t>(std::bit_width(longer));
        } else {
            qWarning("Linear texture blitting is unavailable; using a single imagery mip level.");
        }
    }
    return extent;
}

TextureExtent textureExtent(const QVulkanWindow& window, QSize imageSize, bool mipmapped)
{
    return textureExtent(imageSize, mipmapped, textureDeviceLimits(window));
}

std::uint64_t textureMemoryEstimate(const QVulkanWindow& window, QSize imageSize, bool mipmapped)
{
    const TextureExtent extent = textureExtent(window, imageSize, mipmapped);
    QVulkanDeviceFunctions* functions = deviceFunctionsOf(window);
    const VkDevice device = window.device();

    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = static_cast<VkDeviceSize>(extent.size.width()) * static_cast<VkDeviceSize>(extent.size.height()) * 4;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    throwIfTextureFailure(functions->vkCreateBuffer(device, &bufferInfo, nullptr, &buffer));
    VkMemoryRequirements bufferNeeds{};
    functions->vkGetBufferMemoryRequirements(device, buffer, &bufferNeeds);
    functions->vkDestroyBuffer(device, buffer, nullptr);

    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {static_cast<std::uint32_t>(extent.size.width()),
                        static_cast<std::uint32_t>(extent.size.height()), 1};
    imageInfo.mipLevels = extent.levels;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (extent.levels > 1)
        imageInfo.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    throwIfTextureFailure(functions->vkCreateImage(device, &imageInfo, nullptr, &image));
    VkMemoryRequirements imageNeeds{};
    functions->vkGetImageMemoryRequirements(device, image, &imageNeeds);
    functions->vkDestroyImage(device, image, nullptr);

    return imageNeeds.size + bufferNeeds.size;
}

} // namespace Vantrel3D
