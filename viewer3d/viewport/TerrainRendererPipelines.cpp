// The terrain renderer's descriptor set layouts, shader loading and the eight
// graphics pipelines of its shared pipeline layout.

#include "viewer3d/viewport/TerrainRenderer.h"

#include "viewer3d/viewport/VulkanViewport.h"

#include <QFile>
#include <QVulkanDeviceFunctions>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vantrel3D {

namespace {

constexpr std::uint32_t vertexStride = 72;
constexpr std::uint32_t boundaryInstanceStride = 16;
constexpr std::uint32_t pushConstantBytes = 128;

// The 72-byte vertex record, by location.
constexpr std::array<VkVertexInputAttributeDescription, 7> vertexAttributes{{
    {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
    {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
    {2, 0, VK_FORMAT_R32G32_SFLOAT, 24},
    {3, 0, VK_FORMAT_R32G32B32_SFLOAT, 32},
    {4, 0, VK_FORMAT_R32_SFLOAT, 44},
    {5, 0, VK_FORMAT_R32G32B32_SFLOAT, 48},
    {6, 0, VK_FORMAT_R32G32B32_SFLOAT, 60},
}};

enum class VertexInput { Terrain, Model, None, BoundaryInstance };
enum class Blending { Off, Alpha };

// What one pipeline changes in the shared fixed-function state.
struct PipelineShape {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VertexInput input = VertexInput::Terrain;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    bool depthTest = true;
    bool depthWrite = true;
    VkCompareOp depthCompare = VK_COMPARE_OP_LESS;
    Blending blending = Blending::Off;
    bool imageryStencil = false;
};

} // namespace

void TerrainRenderer::createSetLayouts()
{
    // The shadow resources come first; the architectural one owns the layout
    // of set 2.
    architecturalShadow.createShadowResources(viewport, &textureBudget, BuildingShadowResources::architecturalKind);
    contactShadow.createShadowResources(viewport, &textureBudget, BuildingShadowResources::contactKind);
    setLayouts.architectural = architecturalShadow.setLayout;
    setLayouts.orthophoto = createTextureSetLayout(device, deviceFunctions);
    setLayouts.facade = createTextureSetLayout(device, deviceFunctions);
    setLayouts.detail = createTextureSetLayout(device, deviceFunctions);
}

void TerrainRenderer::destroySetLayouts()
{
    // The architectural layout goes with its shadow resources.
    setLayouts.architectural = VK_NULL_HANDLE;
    for (VkDescriptorSetLayout* layout : {&setLayouts.orthophoto, &setLayouts.facade, &setLayouts.detail}) {
        if (*layout != VK_NULL_HANDLE && deviceFunctions)
            deviceFunctions->vkDestroyDescriptorSetLayout(device, *layout, nullptr);
        *layout = VK_NULL_HANDLE;
    }
}

VkShaderModule TerrainRenderer::loadShader(const char* resourcePath)
{
    const QString path = QString::fromUtf8(resourcePath);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        viewport->diagnostics.renderError = QStringLiteral("Cannot load shader %1").arg(path);
        return VK_NULL_HANDLE;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || bytes.size() % 4 != 0) {
        viewport->diagnostics.renderError = QStringLiteral("Invalid SPIR-V shader %1").arg(path);
        return VK_NULL_HANDLE;
    }
    // Copied into words: the resource's bytes need not be 4-byte aligned.
    std::vector<std::uint32_t> words(static_cast<std::size_t>(bytes.size()) / 4);
    std::memcpy(words.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = static_cast<std::size_t>(bytes.size());
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (!checkVulkanResult(deviceFunctions->vkCreateShaderModule(device, &info, nullptr, &module), "Load shader"))
        return VK_NULL_HANDLE;
    return module;
}

void TerrainRenderer::createPipelines()
{
    if (setLayouts.orthophoto == VK_NULL_HANDLE || setLayouts.detail == VK_NULL_HANDLE
        || setLayouts.architectural == VK_NULL_HANDLE || setLayouts.facade == VK_NULL_HANDLE)
        return;

    const std::array<VkDescriptorSetLayout, 4> sets{setLayouts.orthophoto, setLayouts.detail,
                                                    setLayouts.architectural, setLayouts.facade};
    VkPushConstantRange range{};
    range.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    range.offset = 0;
    range.size = pushConstantBytes;
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    layoutInfo.pSetLayouts = sets.data();
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &range;
    if (!checkVulkanResult(
            deviceFunctions->vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelines.pipelineLayout),
            "Create pipeline layout")) {
        pipelines.pipelineLayout = VK_NULL_HANDLE;
        return;
    }

    auto load = [this](const char* name) {
        const QByteArray path = (shaderRoot + QString::fromLatin1(name)).toUtf8();
        return loadShader(path.constData());
    };
    std::vector<VkShaderModule> modules;
    // A pair of shaders, or neither.
    auto loadPair = [&](const char* vertexName, const char* fragmentName, VkShaderModule& vertex,
                        VkShaderModule& fragment) {
        vertex = load(vertexName);
        fragment = load(fragmentName);
        if (vertex == VK_NULL_HANDLE || fragment == VK_NULL_HANDLE) {
            if (vertex != VK_NULL_HANDLE)
                deviceFunctions->vkDestroyShaderModule(device, vertex, nullptr);
            if (fragment != VK_NULL_HANDLE)
                deviceFunctions->vkDestroyShaderModule(device, fragment, nullptr);
            vertex = fragment = VK_NULL_HANDLE;
            return false;
        }
        modules.push_back(vertex);
        modules.push_back(fragment);
        return true;
    };
    VkShaderModule terrainVertex = VK_NULL_HANDLE, terrainFragment = VK_NULL_HANDLE;
    VkShaderModule modelVertex = VK_NULL_HANDLE, modelFragment = VK_NULL_HANDLE;
    VkShaderModule measurementVertex = VK_NULL_HANDLE, measurementFragment = VK_NULL_HANDLE;
    VkShaderModule boundaryVertex = VK_NULL_HANDLE, boundaryFragment = VK_NULL_HANDLE;
    const bool terrainShaders = loadPair("terrain.vert.spv", "terrain.frag.spv", terrainVertex, terrainFragment);
    const bool modelShaders = loadPair("model.vert.spv", "model.frag.spv", modelVertex, modelFragment);
    const bool measurementShaders =
        loadPair("measurement.vert.spv", "measurement.frag.spv", measurementVertex, measurementFragment);
    const bool boundaryShaders =
        loadPair("boundary.vert.spv", "measurement.frag.spv", boundaryVertex, boundaryFragment);

    auto build = [this](const PipelineShape& shape, VkPipeline& pipeline) {
        std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
        stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = shape.vertex;
        stages[0].pName = "main";
        stages[1] = stages[0];
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = shape.fragment;

        VkVertexInputBindingDescription binding{0, vertexStride, VK_VERTEX_INPUT_RATE_VERTEX};
        std::vector<VkVertexInputAttributeDescription> attributes;
        switch (shape.input) {
        case VertexInput::Terrain:
            attributes.assign(vertexAttributes.begin(), vertexAttributes.end());
            break;
        case VertexInput::Model:
            for (const VkVertexInputAttributeDescription& attribute : vertexAttributes)
                if (attribute.location != 4)
                    attributes.push_back(attribute);
            break;
        case VertexInput::BoundaryInstance:
            binding = {0, boundaryInstanceStride, VK_VERTEX_INPUT_RATE_INSTANCE};
            attributes.push_back({0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0});
            break;
        case VertexInput::None:
            break;
        }
        VkPipelineVertexInputStateCreateInfo input{};
        input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        if (shape.input != VertexInput::None) {
            input.vertexBindingDescriptionCount = 1;
            input.pVertexBindingDescriptions = &binding;
            input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
            input.pVertexAttributeDescriptions = attributes.data();
        }

        VkPipelineInputAssemblyStateCreateInfo assembly{};
        assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        assembly.topology = shape.topology;

        VkPipelineViewportStateCreateInfo viewportState{};
        viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        viewportState.viewportCount = 1;
        viewportState.scissorCount = 1;

        VkPipelineRasterizationStateCreateInfo raster{};
        raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = shape.cull;
        raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        raster.lineWidth = 1.0f;

        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        multisample.rasterizationSamples = viewport->sampleCountFlagBits();

        VkPipelineDepthStencilStateCreateInfo depth{};
        depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
        depth.depthTestEnable = shape.depthTest ? VK_TRUE : VK_FALSE;
        depth.depthWriteEnable = shape.depthWrite ? VK_TRUE : VK_FALSE;
        depth.depthCompareOp = shape.depthCompare;
        if (shape.imageryStencil) {
            // Each pixel takes the first imagery tile drawn over it.
            VkStencilOpState stencil{};
            stencil.failOp = VK_STENCIL_OP_KEEP;
            stencil.passOp = VK_STENCIL_OP_INCREMENT_AND_CLAMP;
            stencil.depthFailOp = VK_STENCIL_OP_KEEP;
            stencil.compareOp = VK_COMPARE_OP_EQUAL;
            stencil.compareMask = 255;
            stencil.writeMask = 255;
            stencil.reference = 0;
            depth.stencilTestEnable = VK_TRUE;
            depth.front = stencil;
            depth.back = stencil;
        }

        VkPipelineColorBlendAttachmentState attachment{};
        attachment.colorWriteMask =
            VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        if (shape.blending == Blending::Alpha) {
            attachment.blendEnable = VK_TRUE;
            attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
            attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            attachment.colorBlendOp = VK_BLEND_OP_ADD;
            attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
            attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            attachment.alphaBlendOp = VK_BLEND_OP_ADD;
        }
        VkPipelineColorBlendStateCreateInfo blend{};
        blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blend.attachmentCount = 1;
        blend.pAttachments = &attachment;

        const std::array<VkDynamicState, 2> dynamicStates{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{};
        dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamicStates.size());
        dynamic.pDynamicStates = dynamicStates.data();

        VkGraphicsPipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        info.stageCount = static_cast<std::uint32_t>(stages.size());
        info.pStages = stages.data();
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewportState;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamic;
        info.layout = pipelines.pipelineLayout;
        info.renderPass = viewport->defaultRenderPass();
        info.subpass = 0;
        const VkResult result =
            deviceFunctions->vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
        if (result != VK_SUCCESS)
            pipeline = VK_NULL_HANDLE;
        return result;
    };

    if (terrainShaders) {
        PipelineShape terrain;
        terrain.vertex = terrainVertex;
        terrain.fragment = terrainFragment;
        checkVulkanResult(build(terrain, pipelines.terrain), "Create terrain pipeline");
    }
    if (modelShaders) {
        PipelineShape model;
        model.vertex = modelVertex;
        model.fragment = modelFragment;
        model.input = VertexInput::Model;
        const VkResult material = build(model, pipelines.modelMaterial);
        PipelineShape oriented = model;
        oriented.cull = VK_CULL_MODE_BACK_BIT;
        const VkResult analysis = build(oriented, pipelines.orientedAnalysis);
        PipelineShape points = model;
        points.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
        const VkResult pointCloud = build(points, pipelines.pointCloud);
        PipelineShape transparent = model;
        transparent.depthWrite = false;
        transparent.blending = Blending::Alpha;
        const VkResult blended = build(transparent, pipelines.transparentModel);
        checkVulkanResult(material, "Create model material pipeline");
        checkVulkanResult(analysis, "Create oriented analysis pipeline");
        checkVulkanResult(blended, "Create transparent model pipeline");
        checkVulkanResult(pointCloud, "Create point cloud pipeline");
    }
    if (terrainShaders) {
        PipelineShape imagery;
        imagery.vertex = terrainVertex;
        imagery.fragment = terrainFragment;
        imagery.depthCompare = VK_COMPARE_OP_EQUAL;
        imagery.depthWrite = false;
        imagery.blending = Blending::Alpha;
        imagery.imageryStencil = true;
        checkVulkanResult(build(imagery, pipelines.imageryTile), "Create imagery tile pipeline");
    }
    PipelineShape overlay;
    overlay.input = VertexInput::None;
    overlay.depthTest = false;
    overlay.depthWrite = false;
    overlay.blending = Blending::Alpha;
    if (measurementShaders) {
        overlay.vertex = measurementVertex;
        overlay.fragment = measurementFragment;
        checkVulkanResult(build(overlay, pipelines.measurement), "Create measurement overlay pipeline");
    }
    if (boundaryShaders) {
        overlay.vertex = boundaryVertex;
        overlay.fragment = boundaryFragment;
        overlay.input = VertexInput::BoundaryInstance;
        checkVulkanResult(build(overlay, pipelines.boundaryInstance), "Create boundary instance pipeline");
    }

    for (VkShaderModule module : modules)
        deviceFunctions->vkDestroyShaderModule(device, module, nullptr);
}

} // namespace Vantrel3D
