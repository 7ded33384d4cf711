#include "globe/renderer/GlobeDeviceImages.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>
#include <QVulkanWindow>

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

// UINT32_MAX when no allowed type has the wanted properties.
std::uint32_t memoryTypeFor(QVulkanWindow* window, std::uint32_t allowed, VkMemoryPropertyFlags wanted)
{
    VkPhysicalDeviceMemoryProperties properties{};
    window->vulkanInstance()->functions()->vkGetPhysicalDeviceMemoryProperties(window->physicalDevice(), &properties);
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((allowed & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    return UINT32_MAX;
}

} // namespace

GlobeImage createGlobeImage(QVulkanDeviceFunctions* f, QVulkanWindow* window, const GlobeImageSpec& spec)
{
    const VkDevice device = window->device();
    GlobeImage made;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = spec.format;
    info.extent = {spec.size, spec.size, 1};
    info.mipLevels = spec.levels;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = spec.tiling;
    info.usage = spec.usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = spec.initialLayout;
    if (f->vkCreateImage(device, &info, nullptr, &made.image) != VK_SUCCESS) {
        return {};
    }
    VkMemoryRequirements needs{};
    f->vkGetImageMemoryRequirements(device, made.image, &needs);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = memoryTypeFor(window, needs.memoryTypeBits, spec.memory);
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = made.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = spec.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, spec.levels, 0, 1};
    if (allocation.memoryTypeIndex == UINT32_MAX
        || f->vkAllocateMemory(device, &allocation, nullptr, &made.memory) != VK_SUCCESS
        || f->vkBindImageMemory(device, made.image, made.memory, 0) != VK_SUCCESS
        || f->vkCreateImageView(device, &view, nullptr, &made.view) != VK_SUCCESS) {
        // A failed call may leave its output undefined.
        made.view = VK_NULL_HANDLE;
        destroyGlobeImage(f, device, made);
    }
    return made;
}

void destroyGlobeImage(QVulkanDeviceFunctions* f, VkDevice device, GlobeImage& image)
{
    if (image.view != VK_NULL_HANDLE) {
        f->vkDestroyImageView(device, image.view, nullptr);
    }
    if (image.image != VK_NULL_HANDLE) {
        f->vkDestroyImage(device, image.image, nullptr);
    }
    if (image.memory != VK_NULL_HANDLE) {
        f->vkFreeMemory(device, image.memory, nullptr);
    }
    image = {};
}

void writeGlobeImageSet(
    QVulkanDeviceFunctions* f, VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler)
{
    const VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet update{};
    update.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    update.dstSet = set;
    update.descriptorCount = 1;
    update.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    update.pImageInfo = &image;
    f->vkUpdateDescriptorSets(device, 1, &update, 0, nullptr);
}

void recordImageBarrier(QVulkanDeviceFunctions* f, VkCommandBuffer commands, VkImage image, std::uint32_t baseMip,
    std::uint32_t levelCount, VkImageLayout oldLayout, VkImageLayout newLayout, VkAccessFlags srcAccess,
    VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, baseMip, levelCount, 0, 1};
    f->vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void recordMipChain(QVulkanDeviceFunctions* f, VkCommandBuffer commands, VkImage image, std::uint32_t width,
    std::uint32_t height, std::uint32_t levels)
{
    std::int32_t w = std::int32_t(width);
    std::int32_t h = std::int32_t(height);
    for (std::uint32_t level = 1; level < levels; ++level) {
        recordImageBarrier(f, commands, image, level - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 1};
        blit.srcOffsets[1] = {w, h, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        blit.dstOffsets[1] = {std::max(w / 2, 1), std::max(h / 2, 1), 1};
        f->vkCmdBlitImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        recordImageBarrier(f, commands, image, level - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    recordImageBarrier(f, commands, image, levels - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
        VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
}

void createGlobeSamplers(QVulkanDeviceFunctions* f, QVulkanWindow* window, const VkPhysicalDeviceFeatures& features,
    const VkPhysicalDeviceProperties& properties, VkSampler& linearSampler, VkSampler& nearestSampler)
{
    const VkDevice device = window->device();
    VkSamplerCreateInfo linear{};
    linear.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    linear.magFilter = VK_FILTER_LINEAR;
    linear.minFilter = VK_FILTER_LINEAR;
    linear.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    linear.addressModeU = linear.addressModeV = linear.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    linear.anisotropyEnable = features.samplerAnisotropy;
    linear.maxAnisotropy = features.samplerAnisotropy ? std::min(properties.limits.maxSamplerAnisotropy, 16.0f) : 1.0f;
    linear.minLod = 0.0f;
    linear.maxLod = 9.0f;
    if (f->vkCreateSampler(device, &linear, nullptr, &linearSampler) != VK_SUCCESS) {
        throw std::runtime_error("vkCreateSampler failed");
    }
    VkSamplerCreateInfo nearest{};
    nearest.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    nearest.magFilter = VK_FILTER_NEAREST;
    nearest.minFilter = VK_FILTER_NEAREST;
    nearest.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    nearest.addressModeU = nearest.addressModeV = nearest.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    nearest.maxAnisotropy = 1.0f;
    if (f->vkCreateSampler(device, &nearest, nullptr, &nearestSampler) != VK_SUCCESS) {
        throw std::runtime_error("vkCreateSampler failed");
    }
}

} // namespace Vantrel3D::GlobeRuntime
