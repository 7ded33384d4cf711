#pragma once

// A terrain renderer whose frames, while `draw` is set, are a small frame of
// the caller's own: the shared pipeline layout with its four descriptor sets
// bound (one 64 x 64 texture of one colour behind every sampler, an 80-byte
// shadow uniform buffer), then whatever `draw` records. Used by the shader
// tests and the pipeline benchmark.

#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QMatrix4x4>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace Vantrel3D::Testing {

// 128 bytes of push constants, as 32 floats.
using PipelinePushBlock = std::array<float, 32>;

struct PipelineTestBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
};

class PipelineProbeRenderer : public TerrainRenderer {
public:
    using Draw = std::function<void(PipelineProbeRenderer&, VkCommandBuffer)>;

    using TerrainRenderer::TerrainRenderer;

    void startNextFrame() override
    {
        if (!draw) {
            TerrainRenderer::startNextFrame();
            return;
        }
        ensureResources();
        VkCommandBuffer commands = viewport->currentCommandBuffer();
        if (!textureReady) {
            prepareTexture(commands);
            textureReady = true;
        }
        const QSize size = viewport->swapChainImageSize();
        std::array<VkClearValue, 2> clear{};
        clear[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        clear[1].depthStencil = {1.0f, 0};
        VkRenderPassBeginInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        pass.renderPass = viewport->defaultRenderPass();
        pass.framebuffer = viewport->currentFramebuffer();
        pass.renderArea.extent = {std::uint32_t(size.width()), std::uint32_t(size.height())};
        pass.clearValueCount = 2;
        pass.pClearValues = clear.data();
        deviceFunctions->vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
        VkViewport area{0.0f, 0.0f, float(size.width()), float(size.height()), 0.0f, 1.0f};
        VkRect2D scissor{{0, 0}, {std::uint32_t(size.width()), std::uint32_t(size.height())}};
        deviceFunctions->vkCmdSetViewport(commands, 0, 1, &area);
        deviceFunctions->vkCmdSetScissor(commands, 0, 1, &scissor);
        deviceFunctions->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.pipelineLayout,
                                                 0, 4, sets.data(), 0, nullptr);
        draw(*this, commands);
        deviceFunctions->vkCmdEndRenderPass(commands);
        ++viewport->diagnostics.completedFrames;
        viewport->frameReady();
    }

    void releaseResources() override
    {
        releaseTestResources();
        TerrainRenderer::releaseResources();
    }

    // A host-visible buffer holding `bytes`, alive until the device goes.
    VkBuffer hostBuffer(const void* data, std::size_t bytes, VkBufferUsageFlags usage)
    {
        PipelineTestBuffer made = makeBuffer(bytes, usage);
        std::memcpy(made.mapped, data, bytes);
        buffers.push_back(made);
        return made.buffer;
    }

    void push(VkCommandBuffer commands, const PipelinePushBlock& block)
    {
        deviceFunctions->vkCmdPushConstants(commands, pipelines.pipelineLayout,
                                            VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                            sizeof(PipelinePushBlock), block.data());
    }

    // The shadow uniform block: matrix and options.
    void setShadow(const QMatrix4x4& matrix, const std::array<float, 4>& options)
    {
        ensureResources();
        std::memcpy(shadowBuffer.mapped, matrix.constData(), 64);
        std::memcpy(static_cast<char*>(shadowBuffer.mapped) + 64, options.data(), 16);
    }

    Draw draw;
    // The colour of the texture behind every sampler, set before the first
    // drawn frame.
    std::array<float, 4> textureColour{0.0f, 0.0f, 0.0f, 0.0f};
    // A Vulkan call or allocation of the probe failed.
    bool failed = false;

private:
    void checkProbe(VkResult result)
    {
        if (result != VK_SUCCESS)
            failed = true;
    }

    std::uint32_t memoryType(std::uint32_t allowed, VkMemoryPropertyFlags wanted)
    {
        VkPhysicalDeviceMemoryProperties properties{};
        viewport->vulkanInstance()->functions()->vkGetPhysicalDeviceMemoryProperties(viewport->physicalDevice(),
                                                                                      &properties);
        for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i)
            if ((allowed & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted)
                return i;
        failed = true;
        return 0;
    }

    PipelineTestBuffer makeBuffer(std::size_t bytes, VkBufferUsageFlags usage)
    {
        PipelineTestBuffer made;
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = bytes;
        info.usage = usage;
        checkProbe(deviceFunctions->vkCreateBuffer(device, &info, nullptr, &made.buffer));
        VkMemoryRequirements needs{};
        deviceFunctions->vkGetBufferMemoryRequirements(device, made.buffer, &needs);
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = needs.size;
        allocation.memoryTypeIndex = memoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT
                                                                          | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        checkProbe(deviceFunctions->vkAllocateMemory(device, &allocation, nullptr, &made.memory));
        deviceFunctions->vkBindBufferMemory(device, made.buffer, made.memory, 0);
        deviceFunctions->vkMapMemory(device, made.memory, 0, VK_WHOLE_SIZE, 0, &made.mapped);
        return made;
    }

    void ensureResources()
    {
        if (pool != VK_NULL_HANDLE)
            return;
        // One 64 x 64 texture of zeros serves every sampler.
        VkImageCreateInfo image{};
        image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        image.imageType = VK_IMAGE_TYPE_2D;
        image.format = VK_FORMAT_R8G8B8A8_UNORM;
        image.extent = {64, 64, 1};
        image.mipLevels = 1;
        image.arrayLayers = 1;
        image.samples = VK_SAMPLE_COUNT_1_BIT;
        image.tiling = VK_IMAGE_TILING_OPTIMAL;
        image.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        checkProbe(deviceFunctions->vkCreateImage(device, &image, nullptr, &texture));
        VkMemoryRequirements needs{};
        deviceFunctions->vkGetImageMemoryRequirements(device, texture, &needs);
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = needs.size;
        allocation.memoryTypeIndex = memoryType(needs.memoryTypeBits, 0);
        checkProbe(deviceFunctions->vkAllocateMemory(device, &allocation, nullptr, &textureMemory));
        deviceFunctions->vkBindImageMemory(device, texture, textureMemory, 0);
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = texture;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = VK_FORMAT_R8G8B8A8_UNORM;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        checkProbe(deviceFunctions->vkCreateImageView(device, &view, nullptr, &textureView));
        VkSamplerCreateInfo sampler{};
        sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        sampler.magFilter = VK_FILTER_NEAREST;
        sampler.minFilter = VK_FILTER_NEAREST;
        sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.maxLod = 0.0f;
        checkProbe(deviceFunctions->vkCreateSampler(device, &sampler, nullptr, &textureSampler));

        shadowBuffer = makeBuffer(80, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        std::memset(shadowBuffer.mapped, 0, 80);

        const std::array<VkDescriptorPoolSize, 2> sizes{{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4},
                                                          {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}}};
        VkDescriptorPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        poolInfo.maxSets = 4;
        poolInfo.poolSizeCount = 2;
        poolInfo.pPoolSizes = sizes.data();
        checkProbe(deviceFunctions->vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool));
        const std::array<VkDescriptorSetLayout, 4> layouts{setLayouts.orthophoto, setLayouts.detail,
                                                           setLayouts.architectural, setLayouts.facade};
        VkDescriptorSetAllocateInfo setInfo{};
        setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        setInfo.descriptorPool = pool;
        setInfo.descriptorSetCount = 4;
        setInfo.pSetLayouts = layouts.data();
        checkProbe(deviceFunctions->vkAllocateDescriptorSets(device, &setInfo, sets.data()));

        VkDescriptorImageInfo imageInfo{textureSampler, textureView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkDescriptorBufferInfo bufferInfo{shadowBuffer.buffer, 0, 80};
        std::array<VkWriteDescriptorSet, 5> writes{};
        for (std::size_t i = 0; i < 4; ++i) {
            writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[i].dstSet = sets[i];
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            writes[i].pImageInfo = &imageInfo;
        }
        writes[4].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[4].dstSet = sets[2];
        writes[4].dstBinding = 1;
        writes[4].descriptorCount = 1;
        writes[4].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        writes[4].pBufferInfo = &bufferInfo;
        deviceFunctions->vkUpdateDescriptorSets(device, 5, writes.data(), 0, nullptr);
    }

    void prepareTexture(VkCommandBuffer commands)
    {
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        deviceFunctions->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                              VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                                              &barrier);
        VkClearColorValue colour{};
        std::copy(textureColour.begin(), textureColour.end(), colour.float32);
        deviceFunctions->vkCmdClearColorImage(commands, texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1,
                                              &barrier.subresourceRange);
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        deviceFunctions->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                              VK_PIPELINE_STAGE_VERTEX_SHADER_BIT
                                                  | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                                              0, 0, nullptr, 0, nullptr, 1, &barrier);
    }

    void releaseTestResources()
    {
        if (!deviceFunctions)
            return;
        deviceFunctions->vkDeviceWaitIdle(device);
        buffers.push_back(shadowBuffer);
        shadowBuffer = {};
        for (PipelineTestBuffer& made : buffers) {
            if (made.buffer != VK_NULL_HANDLE)
                deviceFunctions->vkDestroyBuffer(device, made.buffer, nullptr);
            if (made.memory != VK_NULL_HANDLE)
                deviceFunctions->vkFreeMemory(device, made.memory, nullptr);
        }
        buffers.clear();
        if (pool != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyDescriptorPool(device, pool, nullptr);
        if (textureSampler != VK_NULL_HANDLE)
            deviceFunctions->vkDestroySampler(device, textureSampler, nullptr);
        if (textureView != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyImageView(device, textureView, nullptr);
        if (texture != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyImage(device, texture, nullptr);
        if (textureMemory != VK_NULL_HANDLE)
            deviceFunctions->vkFreeMemory(device, textureMemory, nullptr);
        pool = VK_NULL_HANDLE;
        textureSampler = VK_NULL_HANDLE;
        textureView = VK_NULL_HANDLE;
        texture = VK_NULL_HANDLE;
        textureMemory = VK_NULL_HANDLE;
        textureReady = false;
    }

    VkImage texture = VK_NULL_HANDLE;
    VkDeviceMemory textureMemory = VK_NULL_HANDLE;
    VkImageView textureView = VK_NULL_HANDLE;
    VkSampler textureSampler = VK_NULL_HANDLE;
    bool textureReady = false;
    PipelineTestBuffer shadowBuffer;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 4> sets{};
    std::vector<PipelineTestBuffer> buffers;
};

} // namespace Vantrel3D::Testing
