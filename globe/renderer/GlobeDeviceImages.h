#pragma once

// Square sampled images, their descriptor writes and the two tile samplers,
// shared by both globe renderers. Creation is all or nothing: a failed step
// releases what the earlier ones made and leaves every handle null.

#include <vulkan/vulkan_core.h>

#include <cstdint>

class QVulkanDeviceFunctions;
class QVulkanWindow;

namespace Vantrel3D::GlobeRuntime {

struct GlobeImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

struct GlobeImageSpec {
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    std::uint32_t size = 256;
    std::uint32_t levels = 1;
    VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL;
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    VkImageLayout initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkMemoryPropertyFlags memory = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
};

GlobeImage createGlobeImage(QVulkanDeviceFunctions* functions, QVulkanWindow* window, const GlobeImageSpec& spec);
// Destroys what is present and nulls the record.
void destroyGlobeImage(QVulkanDeviceFunctions* functions, VkDevice device, GlobeImage& image);
// Points a combined image sampler set at a shader-readable view.
void writeGlobeImageSet(
    QVulkanDeviceFunctions* functions, VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler);
// One image memory barrier over the colour aspect, mips
// [baseMip, baseMip + levelCount) of layer 0; queue ownership unchanged.
void recordImageBarrier(QVulkanDeviceFunctions* functions, VkCommandBuffer commands, VkImage image,
    std::uint32_t baseMip, std::uint32_t levelCount, VkImageLayout oldLayout, VkImageLayout newLayout,
    VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage);
// From level 0 written in transfer-destination layout: blits each level from
// the one above and leaves all `levels` readable by fragment shaders.
void recordMipChain(QVulkanDeviceFunctions* functions, VkCommandBuffer commands, VkImage image, std::uint32_t width,
    std::uint32_t height, std::uint32_t levels);
// Linear with mipmaps up to level 9 (anisotropic up to 16 where the device
// allows), and nearest without mipmaps; both clamp to the edge. Throws
// "vkCreateSampler failed".
void createGlobeSamplers(QVulkanDeviceFunctions* functions, QVulkanWindow* window,
    const VkPhysicalDeviceFeatures& features, const VkPhysicalDeviceProperties& properties, VkSampler& linear,
    VkSampler& nearest);

} // namespace Vantrel3D::GlobeRuntime
