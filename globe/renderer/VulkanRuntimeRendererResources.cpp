// Device objects of the runtime renderer: made in initResources, destroyed
// in releaseResources; shader modules and pipeline factories.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/cells/SceneMeshInstances.h"
#include "globe/renderer/GlobeDeviceImages.h"
#include "globe/renderer/GlobePipeline.h"
#include "globe/renderer/RuntimeBasemaps.h"
#include "globe/tiles/RuntimeLog.h"
#include "globe/renderer/SceneVertexCopy.h"
#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/LocalTileSource.h"

#include <QFile>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanWindow>
#include <QtGlobal>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

namespace {

const QString kBuiltInShaders = QStringLiteral(":/vantrel/globe/runtime");
constexpr std::uint32_t kPreallocatedSets = VulkanRuntimeRenderer::kDescriptorSets
    + VulkanRuntimeRenderer::kElevDescriptorSets + 2;

std::function<void(VkPhysicalDeviceFeatures&)>& deviceFeaturesHook()
{
    static std::function<void(VkPhysicalDeviceFeatures&)> hook;
    return hook;
}

int renderersWithDeviceResources = 0;

void check(VkResult result, const char* message)
{
    if (result != VK_SUCCESS) {
        throw std::runtime_error(message);
    }
}

constexpr VkColorComponentFlags kAllChannels
    = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

bool hasStencil(VkFormat format)
{
    return format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT
        || format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

} // namespace

void VulkanRuntimeRenderer::setDeviceFeaturesHookForTesting(std::function<void(VkPhysicalDeviceFeatures&)> hook)
{
    deviceFeaturesHook() = std::move(hook);
}

int VulkanRuntimeRenderer::withDeviceResourcesForTesting() { return renderersWithDeviceResources; }

void VulkanRuntimeRenderer::initResources()
{
    if (!m_resourcesCreated) {
        ++renderersWithDeviceResources;
    }
    ++m_resourceGeneration;
    m_device = m_window->device();
    m_deviceFunctions = m_window->vulkanInstance()->deviceFunctions(m_device);
    m_resourcesCreated = true;
    m_resourcesReady = false;
    m_setupError.clear();
    // A failed set-up must not end the process: it is kept as the renderer's
    // setup error, what was made is released, and frames only clear.
    try {
        if (m_options.localImagery) {
            m_localImagerySource = std::make_unique<LocalTileSource>(m_options.localImagery, 1);
        }
        if (m_options.rasterOverlay) {
            m_rasterOverlaySource
                = std::make_unique<LocalTileSource>(m_options.rasterOverlay, LocalTileSource::RasterWorkers);
        }
        if (m_options.demOverlay) {
            m_demOverlaySource = std::make_unique<LocalTileSource>(m_options.demOverlay, 1);
        }
        if (m_options.localElevation) {
            m_localElevationSource = std::make_unique<LocalTileSource>(m_options.localElevation, 1);
        }
        createDeviceObjects();
        createDescriptors();
        createPipelines();
        uploadGlobeVectors();
    } catch (const std::exception& error) {
        m_setupError = QString::fromUtf8(error.what());
        qWarning("Runtime globe set-up failed: %s", error.what());
        destroyDeviceObjects();
        m_resourcesCreated = true; // Qt still calls releaseResources
        return;
    }
    updateSun();
    m_sunTimer.start();
    m_basemap = clampBasemapIndex(m_options.basemap);
    startSources();
    runtimeLog(QStringLiteral("[INIT] Vantrel.Globe.Prototype started"));
    m_statusTimer.start();
    QObject::connect(m_colourSource.get(), &HttpTileSource::tileReady, m_window, &QWindow::requestUpdate,
        Qt::UniqueConnection);
    QObject::connect(m_elevationSource.get(), &HttpTileSource::tileReady, m_window, &QWindow::requestUpdate,
        Qt::UniqueConnection);
    m_resourcesReady = true;
}

void VulkanRuntimeRenderer::createDeviceObjects()
{
    QVulkanFunctions* functions = m_window->vulkanInstance()->functions();
    m_mipLevels = 9;
    VkPhysicalDeviceProperties properties{};
    functions->vkGetPhysicalDeviceProperties(m_window->physicalDevice(), &properties);
    m_poolAlignment = std::max<std::uint64_t>(properties.limits.nonCoherentAtomSize, 1);
    VkPhysicalDeviceFeatures features{};
    functions->vkGetPhysicalDeviceFeatures(m_window->physicalDevice(), &features);
    if (deviceFeaturesHook()) {
        deviceFeaturesHook()(features);
    }

    const int frames = m_window->concurrentFrameCount();
    if (m_options.frameProfiling) {
        std::uint32_t families = 0;
        functions->vkGetPhysicalDeviceQueueFamilyProperties(m_window->physicalDevice(), &families, nullptr);
        std::vector<VkQueueFamilyProperties> family(families);
        functions->vkGetPhysicalDeviceQueueFamilyProperties(m_window->physicalDevice(), &families, family.data());
        const std::uint32_t graphics = m_window->graphicsQueueFamilyIndex();
        m_timestampValidBits = graphics < families ? family[graphics].timestampValidBits : 0;
        m_timestampPeriod = properties.limits.timestampPeriod;
        if (m_timestampValidBits != 0 && m_timestampPeriod > 0.0f) {
            VkQueryPoolCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
            info.queryType = VK_QUERY_TYPE_TIMESTAMP;
            info.queryCount = 2 * std::uint32_t(frames);
            if (m_deviceFunctions->vkCreateQueryPool(m_device, &info, nullptr, &m_queryPool) != VK_SUCCESS) {
                m_queryPool = VK_NULL_HANDLE; // GPU timing stays off
            } else {
                m_slotEpochs.assign(std::size_t(frames), 0);
            }
        }
    }
    m_gpuTimestamps = m_queryPool != VK_NULL_HANDLE;

    m_fillModeNonSolid = features.fillModeNonSolid == VK_TRUE;
    createGlobeSamplers(m_deviceFunctions, m_window, features, properties, m_linearSampler, m_nearestSampler);
}

void VulkanRuntimeRenderer::createDescriptors()
{
    const auto layoutOf = [this](VkDescriptorType type, VkShaderStageFlags stages, VkDescriptorSetLayout& layout) {
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = 0;
        binding.descriptorType = type;
        binding.descriptorCount = 1;
        binding.stageFlags = stages;
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = 1;
        info.pBindings = &binding;
        return m_deviceFunctions->vkCreateDescriptorSetLayout(m_device, &info, nullptr, &layout);
    };
    check(layoutOf(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT, m_colourSetLayout),
        "vkCreateDescriptorSetLayout failed");
    check(layoutOf(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
              VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, m_elevationSetLayout),
        "vkCreateDescriptorSetLayout failed");
    check(layoutOf(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT, m_frameSetLayout),
        "Cannot create atmosphere uniform layout");

    const std::uint32_t frames = std::uint32_t(m_window->concurrentFrameCount());
    const VkDescriptorPoolSize sizes[2] = {
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kPreallocatedSets},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, frames},
    };
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = kPreallocatedSets + frames;
    pool.poolSizeCount = 2;
    pool.pPoolSizes = sizes;
    check(m_deviceFunctions->vkCreateDescriptorPool(m_device, &pool, nullptr, &m_descriptorPool),
        "vkCreateDescriptorPool failed");

    // Each list in one call that gives every set the list's layout.
    const auto allocate = [this](VkDescriptorSetLayout layout, std::uint32_t count, const char* message) {
        std::vector<VkDescriptorSetLayout> layouts(count, layout);
        std::vector<VkDescriptorSet> sets(count, VK_NULL_HANDLE);
        VkDescriptorSetAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        info.descriptorPool = m_descriptorPool;
        info.descriptorSetCount = count;
        info.pSetLayouts = layouts.data();
        check(m_deviceFunctions->vkAllocateDescriptorSets(m_device, &info, sets.data()), message);
        return sets;
    };
    const char* preallocation = "vkAllocateDescriptorSets (pool preallocation) failed";
    m_freeColourSets = allocate(m_colourSetLayout, kDescriptorSets, preallocation);
    m_freeElevationSets = allocate(m_elevationSetLayout, kElevDescriptorSets, preallocation);
    m_fallbackColourSet = allocate(m_colourSetLayout, 1, "vkAllocateDescriptorSets failed").front();
    m_fallbackElevationSet = allocate(m_elevationSetLayout, 1, "vkAllocateDescriptorSets failed").front();
    m_frameSets = allocate(m_frameSetLayout, frames, "vkAllocateDescriptorSets failed");

    for (std::uint32_t slot = 0; slot < frames; ++slot) {
        m_frameBuffers.push_back(createBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, false, false));
        if (m_frameBuffers.back().mapped == nullptr) {
            throw std::runtime_error("Cannot map atmosphere frame buffer");
        }
        VkDescriptorBufferInfo whole{m_frameBuffers.back().buffer, 0, 64};
        VkWriteDescriptorSet write{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = m_frameSets[slot];
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        write.pBufferInfo = &whole;
        m_deviceFunctions->vkUpdateDescriptorSets(m_device, 1, &write, 0, nullptr);
    }

    const auto pipelineLayout = [this](const std::vector<VkDescriptorSetLayout>& sets, VkShaderStageFlags stages,
                                    std::uint32_t pushBytes, VkPipelineLayout& layout) {
        VkPushConstantRange push{stages, 0, pushBytes};
        VkPipelineLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        info.setLayoutCount = std::uint32_t(sets.size());
        info.pSetLayouts = sets.data();
        info.pushConstantRangeCount = 1;
        info.pPushConstantRanges = &push;
        check(m_deviceFunctions->vkCreatePipelineLayout(m_device, &info, nullptr, &layout),
            "vkCreatePipelineLayout failed");
    };
    const std::vector<VkDescriptorSetLayout> sets{m_colourSetLayout, m_elevationSetLayout, m_frameSetLayout};
    const VkShaderStageFlags bothStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    pipelineLayout(sets, bothStages, 128, m_tileLayout);
    pipelineLayout(sets, bothStages, 128, m_flatLayout);
    pipelineLayout({}, VK_SHADER_STAGE_FRAGMENT_BIT, 96, m_atmoLayout);
}

VkShaderModule VulkanRuntimeRenderer::loadShader(const QString& fileName)
{
    const QString folder = m_options.shaderDirectory.isEmpty() ? kBuiltInShaders : m_options.shaderDirectory;
    return loadShaderModule(m_deviceFunctions, m_device, folder + u'/' + fileName);
}

VkPipeline VulkanRuntimeRenderer::pipelineWith(const QString& vertexFile, const QString& fragmentFile,
    VkPipelineLayout layout, bool wireframe, bool vertexInput, bool uvAttribute, bool translucent, bool depthOnly,
    bool sceneVertex, bool capsuleInstances)
{
    if (m_vertexModule != VK_NULL_HANDLE) {
        m_deviceFunctions->vkDestroyShaderModule(m_device, m_vertexModule, nullptr);
        m_vertexModule = VK_NULL_HANDLE;
    }
    m_vertexModule = loadShader(vertexFile);
    const VkShaderModule fragment = loadShader(fragmentFile);
    try {
        const VkPipeline pipeline = createPipeline(fragment, layout, wireframe, vertexInput, uvAttribute, translucent,
            depthOnly, sceneVertex, capsuleInstances);
        m_deviceFunctions->vkDestroyShaderModule(m_device, fragment, nullptr);
        return pipeline;
    } catch (...) {
        m_deviceFunctions->vkDestroyShaderModule(m_device, fragment, nullptr);
        throw;
    }
}

void VulkanRuntimeRenderer::createPipelines()
{
    m_surfaceEffects = wantedSurfaceEffects();
    const QString tileVertex = QStringLiteral("tile.vert.spv");
    const QString tileFragment = QStringLiteral("tile.frag.spv");
    const QString flatFragment = QStringLiteral("flat.frag.spv");
    m_tilePipeline = pipelineWith(tileVertex, tileFragment, m_tileLayout, false, false, false, false, false, false, false);
    m_flatPipeline = pipelineWith(tileVertex, flatFragment, m_flatLayout, false, false, false, false, false, false, false);
    if (m_fillModeNonSolid) {
        m_tileWirePipeline
            = pipelineWith(tileVertex, tileFragment, m_tileLayout, true, false, false, false, false, false, false);
        m_flatWirePipeline
            = pipelineWith(tileVertex, flatFragment, m_flatLayout, true, false, false, false, false, false, false);
    }
    // The haze's own pipeline takes no effects: it outlives a switch.
    if (m_atmoPipeline == VK_NULL_HANDLE) {
        const VkShaderModule vertex = loadShader(QStringLiteral("atmo.vert.spv"));
        VkShaderModule fragment = VK_NULL_HANDLE;
        try {
            fragment = loadShader(QStringLiteral("atmo.frag.spv"));
            m_atmoPipeline = createAtmoPipeline(vertex, fragment);
        } catch (...) {
            if (fragment != VK_NULL_HANDLE) {
                m_deviceFunctions->vkDestroyShaderModule(m_device, fragment, nullptr);
            }
            m_deviceFunctions->vkDestroyShaderModule(m_device, vertex, nullptr);
            throw;
        }
        m_deviceFunctions->vkDestroyShaderModule(m_device, fragment, nullptr);
        m_deviceFunctions->vkDestroyShaderModule(m_device, vertex, nullptr);
    }
    m_vectorPipeline = pipelineWith(QStringLiteral("vector.vert.spv"), QStringLiteral("vector.frag.spv"), m_flatLayout,
        false, true, false, false, false, true, false);
    const QString overlayFragment = QStringLiteral("overlay.frag.spv");
    m_overlayPipeline = pipelineWith(QStringLiteral("overlay.vert.spv"), overlayFragment, m_flatLayout, false, true,
        false, true, false, false, false);
    m_overlayCapsulePipeline = pipelineWith(QStringLiteral("overlay_capsule.vert.spv"), overlayFragment, m_flatLayout,
        false, true, false, true, false, false, true);
    if (m_options.terrainMeshProvider) {
        m_terrainMeshPipeline = pipelineWith(QStringLiteral("terrain_mesh.vert.spv"),
            QStringLiteral("terrain_mesh.frag.spv"), m_tileLayout, false, true, true, false, false, true, false);
    }
    const QString sceneVertex = QStringLiteral("scene.vert.spv");
    const QString sceneFragment = QStringLiteral("scene.frag.spv");
    m_scenePipeline
        = pipelineWith(sceneVertex, sceneFragment, m_tileLayout, false, true, true, false, false, true, false);
    m_sceneDepthPipeline
        = pipelineWith(sceneVertex, sceneFragment, m_tileLayout, false, true, true, false, true, true, false);
    // The tile vertex module stays current between uses.
    m_deviceFunctions->vkDestroyShaderModule(m_device, m_vertexModule, nullptr);
    m_vertexModule = VK_NULL_HANDLE;
    m_vertexModule = loadShader(tileVertex);
}

std::array<VkPipeline*, VulkanRuntimeRenderer::kEffectPipelines> VulkanRuntimeRenderer::effectPipelines()
{
    return {&m_scenePipeline, &m_sceneDepthPipeline, &m_terrainMeshPipeline, &m_overlayPipeline,
        &m_overlayCapsulePipeline, &m_vectorPipeline, &m_tilePipeline, &m_flatPipeline, &m_tileWirePipeline,
        &m_flatWirePipeline};
}

void VulkanRuntimeRenderer::destroyPipelines()
{
    std::vector<VkPipeline*> pipelines{&m_atmoPipeline};
    for (VkPipeline* pipeline : effectPipelines()) {
        pipelines.push_back(pipeline);
    }
    for (auto& kept : m_keptPipelines) {
        for (VkPipeline& pipeline : kept) {
            pipelines.push_back(&pipeline);
        }
    }
    for (VkPipeline* pipeline : pipelines) {
        if (*pipeline != VK_NULL_HANDLE) {
            m_deviceFunctions->vkDestroyPipeline(m_device, *pipeline, nullptr);
            *pipeline = VK_NULL_HANDLE;
        }
    }
}

GlobeSurfaceEffects VulkanRuntimeRenderer::wantedSurfaceEffects() const
{
    const bool demColouring = m_demOverlaySource != nullptr && m_options.demStyleEnabled;
    return {m_atmosphereEnabled ? VK_TRUE : VK_FALSE, demColouring ? VK_TRUE : VK_FALSE,
        m_options.sunlightEnabled ? VK_TRUE : VK_FALSE};
}

void VulkanRuntimeRenderer::matchSurfaceEffects()
{
    const GlobeSurfaceEffects wanted = wantedSurfaceEffects();
    if (wanted == m_surfaceEffects) {
        return;
    }
    const auto slot = [](const GlobeSurfaceEffects& effects) {
        return std::size_t(effects.haze ? 1 : 0) | (effects.demColouring ? 2 : 0) | (effects.sunlight ? 4 : 0);
    };
    // Set aside, not destroyed: frames in flight still draw with them.
    auto& current = m_keptPipelines[slot(m_surfaceEffects)];
    auto& next = m_keptPipelines[slot(wanted)];
    const auto pipelines = effectPipelines();
    for (std::size_t i = 0; i < kEffectPipelines; ++i) {
        current[i] = std::exchange(*pipelines[i], std::exchange(next[i], VK_NULL_HANDLE));
    }
    m_surfaceEffects = wanted;
    if (m_tilePipeline != VK_NULL_HANDLE) {
        return;
    }
    try {
        createPipelines();
    } catch (const std::exception& error) {
        // Frames without pipelines only clear, as after a failed set-up.
        m_deviceFunctions->vkDeviceWaitIdle(m_device);
        destroyPipelines();
        m_resourcesReady = false;
        m_setupError = QString::fromUtf8(error.what());
        throw;
    }
}

VkPipeline VulkanRuntimeRenderer::createPipeline(VkShaderModule fragment, VkPipelineLayout layout, bool wireframe,
    bool vertexInput, bool uvAttribute, bool translucent, bool depthOnly, bool sceneVertex, bool capsuleInstances)
{
    VkVertexInputBindingDescription binding{0, 28, VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> attributes;
    if (vertexInput) {
        if (capsuleInstances) {
            binding = {0, 56, VK_VERTEX_INPUT_RATE_INSTANCE};
            attributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R8G8B8A8_UNORM, 12},
                {2, 0, VK_FORMAT_R32G32B32_SFLOAT, 16}, {3, 0, VK_FORMAT_R32G32B32_SFLOAT, 28},
                {4, 0, VK_FORMAT_R8G8B8A8_UNORM, 40}, {5, 0, VK_FORMAT_R32G32B32_SFLOAT, 44}};
        } else if (sceneVertex) {
            binding = {0, 40, VK_VERTEX_INPUT_RATE_VERTEX};
            attributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R8G8B8A8_UNORM, 12},
                {2, 0, VK_FORMAT_R32G32B32_SFLOAT, 16}, {3, 0, VK_FORMAT_R32_SFLOAT, 28}};
            if (uvAttribute) {
                attributes.push_back({4, 0, VK_FORMAT_R32G32_SFLOAT, 32});
            }
        } else {
            // The fourth colour byte carries the signed primitive kind.
            attributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R8G8B8A8_UNORM, 12},
                {2, 0, VK_FORMAT_R32G32B32_SFLOAT, 16}, {3, 0, VK_FORMAT_R8_SSCALED, 15}};
        }
    }
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = vertexInput ? 1 : 0;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = std::uint32_t(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();

    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = VK_TRUE;
    depth.depthCompareOp = translucent ? VK_COMPARE_OP_LESS : VK_COMPARE_OP_LESS_OR_EQUAL;
    if (translucent && hasStencil(m_window->depthStencilFormat())) {
        // Each pixel blends at most once per stencil clear.
        depth.stencilTestEnable = VK_TRUE;
        VkStencilOpState once{};
        once.failOp = VK_STENCIL_OP_KEEP;
        once.passOp = VK_STENCIL_OP_INCREMENT_AND_CLAMP;
        once.depthFailOp = VK_STENCIL_OP_KEEP;
        once.compareOp = VK_COMPARE_OP_EQUAL;
        once.compareMask = 0xFF;
        once.writeMask = 0xFF;
        once.reference = 0;
        depth.front = once;
        depth.back = once;
    }

    VkPipelineColorBlendAttachmentState attachment{};
    if (translucent) {
        attachment = blendedAttachment(VK_BLEND_FACTOR_SRC_ALPHA);
    }
    attachment.colorWriteMask = depthOnly ? 0 : kAllChannels;
    return buildPipeline({m_vertexModule, fragment, layout, &input,
                             wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL, &depth, &attachment,
                             &m_surfaceEffects},
        "vkCreateGraphicsPipelines failed");
}

VkPipeline VulkanRuntimeRenderer::createAtmoPipeline(VkShaderModule vertex, VkShaderModule fragment)
{
    ++m_pipelinesMade;
    return buildAtmospherePipeline(m_deviceFunctions, m_window, vertex, fragment, m_atmoLayout);
}

VkPipeline VulkanRuntimeRenderer::buildPipeline(const PipelineParts& parts, const char* failure)
{
    ++m_pipelinesMade;
    return buildGlobePipeline(m_deviceFunctions, m_window, parts, failure);
}

void VulkanRuntimeRenderer::uploadGlobeVectors()
{
    const std::shared_ptr<const GlobeSceneMesh>& mesh = m_options.globeVectors;
    if (!mesh || mesh->vertices.vertexCount == 0) {
        return;
    }
    const std::uint64_t count = mesh->vertices.vertexCount;
    try {
        m_globeVectorBuffer = createBuffer(count * sizeof(SceneVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, false,
            false);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("Cannot allocate globe vector buffer");
    }
    copySceneVertices(mesh->vertices, static_cast<SceneVertex*>(m_globeVectorBuffer.mapped), count);
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = m_globeVectorBuffer.memory;
    range.size = VK_WHOLE_SIZE;
    m_deviceFunctions->vkFlushMappedMemoryRanges(m_device, 1, &range);
}

void VulkanRuntimeRenderer::startSources()
{
    if (m_options.customTileUrl.isEmpty()) {
        if (m_options.networkEnabled) {
            const QString url = m_basemap < 0
                ? QString()
                : QString::fromLatin1(runtimeBasemaps[std::size_t(m_basemap)].urlTemplate);
            m_colourSource->start(url, QStringLiteral("tiles"), QStringLiteral("color"), false, QString(), false);
            m_colourSourceStarted = true;
        }
    } else {
        m_colourSource->start(m_options.customTileUrl, QStringLiteral("custom-xyz"), QStringLiteral("xyz"),
            m_options.customTileOffline, m_options.customTileCacheDirectory, true);
        m_colourSourceStarted = true;
    }
    m_elevationSource->setLercElevation(m_options.terrainLerc);
    if (m_options.networkEnabled && m_options.customTileUrl.isEmpty()) {
        m_elevationSource->start(elevationUrl(m_options.terrainUrl, m_options.terrainLerc), QStringLiteral("terrain"),
            QStringLiteral("elev"), false, QString(), false);
        m_elevationSourceStarted = true;
    }
}

void VulkanRuntimeRenderer::releaseResources()
{
    if (!m_resourcesCreated) {
        return;
    }
    --renderersWithDeviceResources;
    destroyDeviceObjects();
    m_frameErrors.endRun();
    m_frameCount = 0;
    m_deviceFunctions = nullptr;
    m_device = VK_NULL_HANDLE;
}

void VulkanRuntimeRenderer::destroyDeviceObjects()
{
    m_rasterOverlaySource.reset();
    m_localImagerySource.reset();
    m_localElevationSource.reset();
    m_demOverlaySource.reset();
    m_colourSource->stop();
    m_elevationSource->stop();
    m_colourSourceStarted = false;
    m_elevationSourceStarted = false;
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    f->vkDeviceWaitIdle(m_device);
    if (m_queryPool != VK_NULL_HANDLE) {
        f->vkDestroyQueryPool(m_device, m_queryPool, nullptr);
        m_queryPool = VK_NULL_HANDLE;
    }
    m_slotEpochs.clear();
    m_gpuTimestamps = false;
    destroyTileObjects();
    releaseTerrainMesh();
    releaseScenes(); // the retired copies go with the vector cache below
    m_freeColourSets.clear();
    m_freeElevationSets.clear();
    m_intake.clear();
    m_fallbackColourSet = VK_NULL_HANDLE;
    m_fallbackElevationSet = VK_NULL_HANDLE;
    m_frameSets.clear();
    if (m_descriptorPool != VK_NULL_HANDLE) {
        f->vkDestroyDescriptorPool(m_device, m_descriptorPool, nullptr);
        m_descriptorPool = VK_NULL_HANDLE;
    }
    for (VkDescriptorSetLayout* layout : {&m_colourSetLayout, &m_elevationSetLayout}) {
        if (*layout != VK_NULL_HANDLE) {
            f->vkDestroyDescriptorSetLayout(m_device, *layout, nullptr);
            *layout = VK_NULL_HANDLE;
        }
    }
    for (VkSampler* sampler : {&m_linearSampler, &m_nearestSampler}) {
        if (*sampler != VK_NULL_HANDLE) {
            f->vkDestroySampler(m_device, *sampler, nullptr);
            *sampler = VK_NULL_HANDLE;
        }
    }
    releaseVectorCache();
    destroyBuffer(m_globeVectorBuffer);
    destroyPipelines();
    if (m_vertexModule != VK_NULL_HANDLE) {
        f->vkDestroyShaderModule(m_device, m_vertexModule, nullptr);
        m_vertexModule = VK_NULL_HANDLE;
    }
    for (VkPipelineLayout* layout : {&m_tileLayout, &m_flatLayout, &m_atmoLayout}) {
        if (*layout != VK_NULL_HANDLE) {
            f->vkDestroyPipelineLayout(m_device, *layout, nullptr);
            *layout = VK_NULL_HANDLE;
        }
    }
    for (Buffer& buffer : m_frameBuffers) {
        destroyBuffer(buffer);
    }
    m_frameBuffers.clear();
    if (m_frameSetLayout != VK_NULL_HANDLE) {
        f->vkDestroyDescriptorSetLayout(m_device, m_frameSetLayout, nullptr);
        m_frameSetLayout = VK_NULL_HANDLE;
    }
    m_resourcesReady = false;
    m_resourcesCreated = false;
}

void VulkanRuntimeRenderer::imageBarrier(VkCommandBuffer commands, VkImage image, std::uint32_t baseMipLevel,
    std::uint32_t levelCount, VkImageLayout oldLayout, VkImageLayout newLayout, std::uint32_t srcAccess,
    std::uint32_t dstAccess, std::uint32_t srcStage, std::uint32_t dstStage)
{
    recordImageBarrier(m_deviceFunctions, commands, image, baseMipLevel, levelCount, oldLayout, newLayout, srcAccess,
        dstAccess, srcStage, dstStage);
}

} // namespace Vantrel3D::GlobeRuntime
