#include "viewer3d/viewport/BuildingShadowResources.h"

#include "viewer3d/viewport/BuildingShadowMath.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TextureBudget.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QFile>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

const char* const vulkanFailure = "Building shadow Vulkan allocation/pipeline failed";

void check(VkResult result)
{
    if (result != VK_SUCCESS)
        throw std::runtime_error(vulkanFailure);
}

} // namespace

void BuildingShadowResources::createShadowResources(VulkanViewport* shadowWindow, TextureBudget* budget,
                                                    int shadowKind)
{
    window = shadowWindow;
    device = window->device();
    deviceFunctions = window->vulkanInstance()->deviceFunctions(device);
    textureBudget = budget;
    kind = shadowKind;
    try {
        createObjects();
    } catch (...) {
        releaseShadowResources();
        throw;
    }
}

void BuildingShadowResources::createObjects()
{
    QVulkanDeviceFunctions* f = deviceFunctions;

    VkFormatProperties format{};
    window->vulkanInstance()->functions()->vkGetPhysicalDeviceFormatProperties(window->physicalDevice(),
                                                                               VK_FORMAT_D32_SFLOAT, &format);
    const VkFormatFeatureFlags needed =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if ((format.optimalTilingFeatures & needed) != needed)
        throw std::runtime_error("D32 sampled building shadows unsupported");

    std::array<VkDescriptorSetLayoutBinding, 2> bindings{};
    bindings[0].binding = 0;
    bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bindings[0].descriptorCount = 1;
    bindings[0].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    bindings[1].binding = 1;
    bindings[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    bindings[1].descriptorCount = 1;
    bindings[1].stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layoutInfo.bindingCount = kind == architecturalKind ? 2 : 1;
    layoutInfo.pBindings = bindings.data();
    check(f->vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &setLayout));

    const std::uint32_t frames = std::uint32_t(std::max(window->concurrentFrameCount(), 1));
    maps.assign(frames, ShadowMap{});
    const std::array<VkDescriptorPoolSize, 2> poolSizes{
        VkDescriptorPoolSize{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, frames},
        VkDescriptorPoolSize{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, frames}};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = frames;
    poolInfo.poolSizeCount = std::uint32_t(poolSizes.size());
    poolInfo.pPoolSizes = poolSizes.data();
    check(f->vkCreateDescriptorPool(device, &poolInfo, nullptr, &descriptorPool));
    for (ShadowMap& map : maps) {
        VkDescriptorSetAllocateInfo setInfo{};
        setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        setInfo.descriptorPool = descriptorPool;
        setInfo.descriptorSetCount = 1;
        setInfo.pSetLayouts = &setLayout;
        check(f->vkAllocateDescriptorSets(device, &setInfo, &map.descriptorSet));
    }

    // Outside the map is lit: the border is depth 1.
    VkSamplerCreateInfo samplerInfo{};
    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    samplerInfo.magFilter = VK_FILTER_NEAREST;
    samplerInfo.minFilter = VK_FILTER_NEAREST;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    samplerInfo.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    samplerInfo.compareEnable = VK_FALSE;
    samplerInfo.anisotropyEnable = VK_FALSE;
    samplerInfo.maxLod = 0.0f;
    check(f->vkCreateSampler(device, &samplerInfo, nullptr, &sampler));

    VkAttachmentDescription depth{};
    depth.format = VK_FORMAT_D32_SFLOAT;
    depth.samples = VK_SAMPLE_COUNT_1_BIT;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    depth.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    depth.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    const VkAttachmentReference depthReference{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.pDepthStencilAttachment = &depthReference;
    const VkPipelineStageFlags tests =
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    std::array<VkSubpassDependency, 2> dependencies{};
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
    dependencies[0].dstStageMask = tests;
    dependencies[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = tests;
    dependencies[1].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    VkRenderPassCreateInfo passInfo{};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = 1;
    passInfo.pAttachments = &depth;
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    passInfo.dependencyCount = std::uint32_t(dependencies.size());
    passInfo.pDependencies = dependencies.data();
    check(f->vkCreateRenderPass(device, &passInfo, nullptr, &renderPass));

    // ShadowCamera: the matrix and (height scale, texel, bias, strength).
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, 80};
    VkPipelineLayoutCreateInfo pipelineLayoutInfo{};
    pipelineLayoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pipelineLayoutInfo.pushConstantRangeCount = 1;
    pipelineLayoutInfo.pPushConstantRanges = &range;
    check(f->vkCreatePipelineLayout(device, &pipelineLayoutInfo, nullptr, &pipelineLayout));

    QFile file(shaderPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Missing shadow shader");
    const QByteArray code = file.readAll();
    // Not whole words is no SPIR-V module.
    if (code.isEmpty() || code.size() % 4 != 0)
        throw std::runtime_error(vulkanFailure);
    // Copied into words: resource bytes need not be 4-byte aligned.
    std::vector<std::uint32_t> words(std::size_t(code.size()) / 4);
    std::memcpy(words.data(), code.constData(), std::size_t(code.size()));
    VkShaderModuleCreateInfo moduleInfo{};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    moduleInfo.codeSize = std::size_t(code.size());
    moduleInfo.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(f->vkCreateShaderModule(device, &moduleInfo, nullptr, &module));

    VkPipelineShaderStageCreateInfo stage{};
    stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stage.stage = VK_SHADER_STAGE_VERTEX_BIT;
    stage.module = module;
    stage.pName = "main";
    const VkVertexInputBindingDescription binding{0, 72, VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription position{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0};
    VkPipelineVertexInputStateCreateInfo vertexInput{};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = 1;
    vertexInput.pVertexBindingDescriptions = &binding;
    vertexInput.vertexAttributeDescriptionCount = 1;
    vertexInput.pVertexAttributeDescriptions = &position;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewportState{};
    viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewportState.viewportCount = 1;
    viewportState.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.depthBiasEnable = VK_TRUE;
    raster.depthBiasConstantFactor = 1.25f;
    raster.depthBiasClamp = 0.0f;
    raster.depthBiasSlopeFactor = 1.75f;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depthState{};
    depthState.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depthState.depthTestEnable = VK_TRUE;
    depthState.depthWriteEnable = VK_TRUE;
    depthState.depthCompareOp = VK_COMPARE_OP_LESS;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    const std::array<VkDynamicState, 2> dynamicStates{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = std::uint32_t(dynamicStates.size());
    dynamic.pDynamicStates = dynamicStates.data();
    VkGraphicsPipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    pipelineInfo.stageCount = 1;
    pipelineInfo.pStages = &stage;
    pipelineInfo.pVertexInputState = &vertexInput;
    pipelineInfo.pInputAssemblyState = &assembly;
    pipelineInfo.pViewportState = &viewportState;
    pipelineInfo.pRasterizationState = &raster;
    pipelineInfo.pMultisampleState = &multisample;
    pipelineInfo.pDepthStencilState = &depthState;
    pipelineInfo.pColorBlendState = &blend;
    pipelineInfo.pDynamicState = &dynamic;
    pipelineInfo.layout = pipelineLayout;
    pipelineInfo.renderPass = renderPass;
    pipelineInfo.subpass = 0;
    const VkResult created =
        f->vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline);
    f->vkDestroyShaderModule(device, module, nullptr);
    if (created != VK_SUCCESS) {
        pipeline = VK_NULL_HANDLE;
        throw std::runtime_error(vulkanFailure);
    }
}

void BuildingShadowResources::releaseShadowResources()
{
    if (device == VK_NULL_HANDLE || !deviceFunctions)
        return;
    for (ShadowMap& map : maps)
        destroyShadowMap(map);
    maps.clear();
    QVulkanDeviceFunctions* f = deviceFunctions;
    if (pipeline != VK_NULL_HANDLE)
        f->vkDestroyPipeline(device, pipeline, nullptr);
    if (pipelineLayout != VK_NULL_HANDLE)
        f->vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
    if (renderPass != VK_NULL_HANDLE)
        f->vkDestroyRenderPass(device, renderPass, nullptr);
    if (descriptorPool != VK_NULL_HANDLE)
        f->vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    if (sampler != VK_NULL_HANDLE)
        f->vkDestroySampler(device, sampler, nullptr);
    if (setLayout != VK_NULL_HANDLE)
        f->vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    pipeline = VK_NULL_HANDLE;
    pipelineLayout = VK_NULL_HANDLE;
    renderPass = VK_NULL_HANDLE;
    descriptorPool = VK_NULL_HANDLE;
    sampler = VK_NULL_HANDLE;
    setLayout = VK_NULL_HANDLE;
    device = VK_NULL_HANDLE;
    deviceFunctions = nullptr;
}

void BuildingShadowResources::allocateShadowMemory(const VkMemoryRequirements& requirements,
                                                   VkMemoryPropertyFlags properties, VkDeviceMemory& memory,
                                                   ShadowMap& map)
{
    textureBudget->reserveGpu(requirements.size, 0);
    const int type = memoryTypeWith(*window, requirements.memoryTypeBits, properties);
    if (type < 0)
        throw std::runtime_error("Building shadows: compatible memory type unavailable");
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = std::uint32_t(type);
    if (deviceFunctions->vkAllocateMemory(device, &allocation, nullptr, &memory) != VK_SUCCESS) {
        memory = VK_NULL_HANDLE;
        throw std::runtime_error(vulkanFailure);
    }
    textureBudget->chargeGpu(requirements.size);
    map.allocatedBytes += requirements.size;
}

void BuildingShadowResources::ensureShadowMap(ShadowMap& map, std::uint32_t size)
{
    if (map.image != VK_NULL_HANDLE && map.size >= size)
        return;
    destroyShadowMap(map);
    QVulkanDeviceFunctions* f = deviceFunctions;
    try {
        VkImageCreateInfo imageInfo{};
        imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
        imageInfo.format = VK_FORMAT_D32_SFLOAT;
        imageInfo.extent = {size, size, 1};
        imageInfo.mipLevels = 1;
        imageInfo.arrayLayers = 1;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        imageInfo.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (f->vkCreateImage(device, &imageInfo, nullptr, &map.image) != VK_SUCCESS) {
            map.image = VK_NULL_HANDLE;
            throw std::runtime_error(vulkanFailure);
        }
        VkMemoryRequirements imageNeeds{};
        f->vkGetImageMemoryRequirements(device, map.image, &imageNeeds);
        allocateShadowMemory(imageNeeds, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, map.imageMemory, map);
        check(f->vkBindImageMemory(device, map.image, map.imageMemory, 0));

        VkImageViewCreateInfo viewInfo{};
        viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        viewInfo.image = map.image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = VK_FORMAT_D32_SFLOAT;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        check(f->vkCreateImageView(device, &viewInfo, nullptr, &map.view));
        VkFramebufferCreateInfo framebufferInfo{};
        framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        framebufferInfo.renderPass = renderPass;
        framebufferInfo.attachmentCount = 1;
        framebufferInfo.pAttachments = &map.view;
        framebufferInfo.width = size;
        framebufferInfo.height = size;
        framebufferInfo.layers = 1;
        check(f->vkCreateFramebuffer(device, &framebufferInfo, nullptr, &map.framebuffer));

        VkBufferCreateInfo bufferInfo{};
        bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bufferInfo.size = shadowDataBytes;
        bufferInfo.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
        bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        check(f->vkCreateBuffer(device, &bufferInfo, nullptr, &map.uniformBuffer));
        VkMemoryRequirements bufferNeeds{};
        f->vkGetBufferMemoryRequirements(device, map.uniformBuffer, &bufferNeeds);
        allocateShadowMemory(bufferNeeds, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                             map.uniformMemory, map);
        check(f->vkBindBufferMemory(device, map.uniformBuffer, map.uniformMemory, 0));

        const VkDescriptorImageInfo image{sampler, map.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
        const VkDescriptorBufferInfo uniform{map.uniformBuffer, 0, shadowDataBytes};
        std::array<VkWriteDescriptorSet, 2> writes{};
        for (VkWriteDescriptorSet& write : writes) {
            write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            write.dstSet = map.descriptorSet;
            write.descriptorCount = 1;
        }
        writes[0].dstBinding = 0;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[0].pImageInfo = &image;
        writes[1].dstBinding = 1;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        writes[1].pBufferInfo = &uniform;
        f->vkUpdateDescriptorSets(device, kind == architecturalKind ? 2 : 1, writes.data(), 0, nullptr);
        map.size = size;
    } catch (...) {
        destroyShadowMap(map);
        throw;
    }
}

void BuildingShadowResources::destroyShadowMap(ShadowMap& map)
{
    QVulkanDeviceFunctions* f = deviceFunctions;
    if (f) {
        if (map.framebuffer != VK_NULL_HANDLE)
            f->vkDestroyFramebuffer(device, map.framebuffer, nullptr);
        if (map.view != VK_NULL_HANDLE)
            f->vkDestroyImageView(device, map.view, nullptr);
        if (map.image != VK_NULL_HANDLE)
            f->vkDestroyImage(device, map.image, nullptr);
        if (map.imageMemory != VK_NULL_HANDLE)
            f->vkFreeMemory(device, map.imageMemory, nullptr);
        if (map.uniformBuffer != VK_NULL_HANDLE)
            f->vkDestroyBuffer(device, map.uniformBuffer, nullptr);
        if (map.uniformMemory != VK_NULL_HANDLE)
            f->vkFreeMemory(device, map.uniformMemory, nullptr);
    }
    if (textureBudget)
        textureBudget->releaseGpu(map.allocatedBytes);
    const VkDescriptorSet kept = map.descriptorSet;
    map = ShadowMap{};
    map.descriptorSet = kept;
}

VkDescriptorSet BuildingShadowResources::renderShadowMap(VkCommandBuffer commands, int slot, const QMatrix4x4& matrix,
                                                         float heightScale, bool enabled,
                                                         const std::function<void(VkCommandBuffer)>& drawCasters,
                                                         std::uint64_t key, bool highQuality,
                                                         std::uint32_t sizeOverride)
{
    if (slot < 0 || std::size_t(slot) >= maps.size())
        throw std::out_of_range("Building shadow frame slot out of range");
    ShadowMap& map = maps[std::size_t(slot)];
    ensureShadowMap(map, shadowMapSize(enabled, highQuality, sizeOverride));
    if (key != 0 && map.contentValid && map.contentKey == key)
        return map.descriptorSet;
    // A map kept from a larger request is drawn whole: the shadow matrix
    // covers all of it.
    const std::uint32_t size = map.size;
    const std::array<float, 4> options = shadowMapOptions(enabled, size, highQuality);

    QVulkanDeviceFunctions* f = deviceFunctions;
    void* mapped = nullptr;
    if (f->vkMapMemory(device, map.uniformMemory, 0, shadowDataBytes, 0, &mapped) != VK_SUCCESS) {
        destroyShadowMap(map);
        throw std::runtime_error(vulkanFailure);
    }
    std::memcpy(mapped, matrix.constData(), 64);
    std::memcpy(static_cast<char*>(mapped) + 64, options.data(), 16);
    f->vkUnmapMemory(device, map.uniformMemory);

    VkClearValue clear{};
    clear.depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = renderPass;
    begin.framebuffer = map.framebuffer;
    begin.renderArea = {{0, 0}, {size, size}};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    f->vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    if (enabled) {
        const VkViewport area{0.0f, 0.0f, float(size), float(size), 0.0f, 1.0f};
        const VkRect2D scissor{{0, 0}, {size, size}};
        f->vkCmdSetViewport(commands, 0, 1, &area);
        f->vkCmdSetScissor(commands, 0, 1, &scissor);
        f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        float camera[20];
        std::memcpy(camera, matrix.constData(), 64);
        camera[16] = heightScale;
        camera[17] = options[1];
        camera[18] = options[2];
        camera[19] = options[3];
        f->vkCmdPushConstants(commands, pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof camera, camera);
        if (kind == architecturalKind)
            window->setProperty("vantrel.shadowMapBuilds", window->property("vantrel.shadowMapBuilds").toInt() + 1);
        if (drawCasters)
            drawCasters(commands);
    }
    f->vkCmdEndRenderPass(commands);
    map.contentKey = key;
    map.contentValid = key != 0;
    return map.descriptorSet;
}

} // namespace Vantrel3D
