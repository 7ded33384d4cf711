#include "globe/renderer/GlobePipeline.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVulkanDeviceFunctions>
#include <QVulkanWindow>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

void check(VkResult result, const char* message)
{
    if (result != VK_SUCCESS) {
        throw std::runtime_error(message);
    }
}

} // namespace

// Colour = source factor x source + (1 - source alpha) x destination; alpha
// = source + (1 - source alpha) x destination.
VkPipelineColorBlendAttachmentState blendedAttachment(VkBlendFactor sourceColour)
{
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.blendEnable = VK_TRUE;
    attachment.srcColorBlendFactor = sourceColour;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    return attachment;
}

VkShaderModule loadShaderModule(QVulkanDeviceFunctions* functions, VkDevice device, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot open SPIR-V module: " + path.toStdString());
    }
    const QByteArray code = file.readAll();
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = std::size_t(code.size());
    info.pCode = reinterpret_cast<const std::uint32_t*>(code.constData());
    VkShaderModule module = VK_NULL_HANDLE;
    // SPIR-V is a stream of 32-bit words.
    if (code.isEmpty() || code.size() % 4 != 0
        || functions->vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) {
        throw std::runtime_error("vkCreateShaderModule failed for " + path.toStdString());
    }
    return module;
}

VkPipeline buildGlobePipeline(
    QVulkanDeviceFunctions* functions, QVulkanWindow* window, const GlobePipelineParts& parts, const char* failure)
{
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = parts.vertex;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = parts.fragment;
    stages[1].pName = "main";
    const VkSpecializationMapEntry entries[3] = {{0, offsetof(GlobeSurfaceEffects, haze), sizeof(VkBool32)},
        {1, offsetof(GlobeSurfaceEffects, demColouring), sizeof(VkBool32)},
        {2, offsetof(GlobeSurfaceEffects, sunlight), sizeof(VkBool32)}};
    VkSpecializationInfo constants{3, entries, sizeof(GlobeSurfaceEffects), parts.effects};
    if (parts.effects != nullptr) {
        stages[1].pSpecializationInfo = &constants;
    }

    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = parts.polygonMode;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = window->sampleCountFlagBits();

    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = parts.attachment;

    const VkDynamicState dynamics[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = parts.input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = parts.depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = parts.layout;
    info.renderPass = window->defaultRenderPass();
    VkPipeline pipeline = VK_NULL_HANDLE;
    check(functions->vkCreateGraphicsPipelines(window->device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
        failure);
    return pipeline;
}

VkPipeline buildAtmospherePipeline(QVulkanDeviceFunctions* functions, QVulkanWindow* window, VkShaderModule vertex,
    VkShaderModule fragment, VkPipelineLayout layout)
{
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    VkPipelineColorBlendAttachmentState attachment = blendedAttachment(VK_BLEND_FACTOR_ONE);
    attachment.colorWriteMask
        = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    return buildGlobePipeline(functions, window,
        {vertex, fragment, layout, &input, VK_POLYGON_MODE_FILL, &depth, &attachment},
        "vkCreateGraphicsPipelines (atmosphere) failed");
}

} // namespace Vantrel3D::GlobeRuntime
