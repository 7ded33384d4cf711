// Device objects of the prototype renderer: made in initResources in a fixed
// order, released in releaseResources; shader modules, pipelines, buffers
// and tile images.

#include "globe/renderer/prototype/GlobeHttpRenderer.h"

#include "globe/renderer/GlobeDeviceImages.h"
#include "globe/renderer/GlobePipeline.h"
#include "globe/renderer/RuntimeBasemaps.h"
#include "globe/renderer/prototype/LocalTileSource.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/PrototypeLog.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>
#include <QVulkanWindow>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace {

using Vantrel3D::GlobeRuntime::buildAtmospherePipeline;
using Vantrel3D::GlobeRuntime::buildGlobePipeline;

const QString kBuiltInShaders = QStringLiteral(":/globehttp");
// Terrarium elevation tiles of the AWS open data registry.
const QString kElevationUrl = QStringLiteral("https://s3.amazonaws.com/elevation-tiles-prod/terrarium/%1/%2/%3.png");
constexpr VkShaderStageFlags kBothStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr VkColorComponentFlags kAllChannels
    = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
constexpr std::uint32_t kPreallocatedSets
    = GlobeHttpRenderer::kDescriptorSets + GlobeHttpRenderer::kElevDescriptorSets + 2;

std::atomic<bool> imageCreationFailure{false};
std::atomic<GlobeHttpRenderer::BufferStep> bufferFailure{GlobeHttpRenderer::BufferStep::None};

void check(VkResult result, const char* message)
{
    if (result != VK_SUCCESS)
        throw std::runtime_error(message);
}

} // namespace

void GlobeHttpRenderer::setImageCreationFailureForTesting(bool fail)
{
    imageCreationFailure = fail;
}

void GlobeHttpRenderer::setBufferFailureForTesting(BufferStep step)
{
    bufferFailure = step;
}

bool GlobeHttpRenderer::bufferFailsForTesting(BufferStep step)
{
    return bufferFailure.load() == step;
}

void GlobeHttpRenderer::initResources()
{
    m_device = m_window->device();
    m_deviceFunctions = m_window->vulkanInstance()->deviceFunctions(m_device);
    m_resourcesCreated = true;
    m_resourcesReady = false;
    m_setupError.clear();
    if (m_options.localImagery)
        m_localImagerySource = std::make_unique<LocalTileSource>(m_options.localImagery);
    if (m_options.localElevation)
        m_localElevationSource = std::make_unique<LocalTileSource>(m_options.localElevation);
    // A failed set-up must not end the process: the message is kept, what was
    // made is released, frames only clear, and the next initResources tries again.
    try {
        createResources();
    } catch (const std::exception& error) {
        m_setupError = QString::fromUtf8(error.what());
        qWarning("Prototype globe set-up failed: %s", error.what());
        destroyResources();
        return;
    }
    updateSun();
    m_sunTimer.start();
    m_tileSourceIndex = 0;
    startSources();
    prototypeLog(prototypeLogFile(), QStringLiteral("[INIT] GlobeHttp started"));
    m_statsTimer.start();
    QObject::connect(m_colourSource.get(), &HttpTileSource::tileReady, m_window, &QWindow::requestUpdate,
        Qt::UniqueConnection);
    QObject::connect(m_elevationSource.get(), &HttpTileSource::tileReady, m_window, &QWindow::requestUpdate,
        Qt::UniqueConnection);
    m_resourcesReady = true;
}

void GlobeHttpRenderer::createResources()
{
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    QVulkanFunctions* functions = m_window->vulkanInstance()->functions();
    m_mipLevels = 9;
    VkPhysicalDeviceProperties properties{};
    functions->vkGetPhysicalDeviceProperties(m_window->physicalDevice(), &properties);
    VkPhysicalDeviceFeatures features{};
    functions->vkGetPhysicalDeviceFeatures(m_window->physicalDevice(), &features);
    m_wireframeSupported = features.fillModeNonSolid == VK_TRUE;

    Vantrel3D::GlobeRuntime::createGlobeSamplers(
        f, m_window, features, properties, m_linearSampler, m_nearestSampler);

    const auto setLayout = [&](VkShaderStageFlags stage, VkDescriptorSetLayout& layout) {
        VkDescriptorSetLayoutBinding binding{};
        binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        binding.descriptorCount = 1;
        binding.stageFlags = stage;
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = 1;
        info.pBindings = &binding;
        check(f->vkCreateDescriptorSetLayout(m_device, &info, nullptr, &layout), "vkCreateDescriptorSetLayout failed");
    };
    setLayout(VK_SHADER_STAGE_FRAGMENT_BIT, m_colourSetLayout);
    setLayout(VK_SHADER_STAGE_VERTEX_BIT, m_elevationSetLayout);

    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kPreallocatedSets};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = kPreallocatedSets;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    check(f->vkCreateDescriptorPool(m_device, &pool, nullptr, &m_descriptorPool), "vkCreateDescriptorPool failed");
    const auto allocate = [&](VkDescriptorSetLayout layout, std::uint32_t count) {
        std::vector<VkDescriptorSetLayout> layouts(count, layout);
        std::vector<VkDescriptorSet> sets(count, VK_NULL_HANDLE);
        VkDescriptorSetAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        info.descriptorPool = m_descriptorPool;
        info.descriptorSetCount = count;
        info.pSetLayouts = layouts.data();
        check(f->vkAllocateDescriptorSets(m_device, &info, sets.data()),
            "vkAllocateDescriptorSets (pool preallocation) failed");
        return sets;
    };
    m_freeColourSets = allocate(m_colourSetLayout, kDescriptorSets);
    m_freeElevationSets = allocate(m_elevationSetLayout, kElevDescriptorSets);
    m_fallbackColourSet = allocate(m_colourSetLayout, 1).front();
    m_fallbackElevationSet = allocate(m_elevationSetLayout, 1).front();

    const auto pipelineLayout = [&](const std::vector<VkDescriptorSetLayout>& sets, VkShaderStageFlags stages,
                                    std::uint32_t bytes, VkPipelineLayout& layout) {
        const VkPushConstantRange push{stages, 0, bytes};
        VkPipelineLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        info.setLayoutCount = std::uint32_t(sets.size());
        info.pSetLayouts = sets.data();
        info.pushConstantRangeCount = 1;
        info.pPushConstantRanges = &push;
        check(f->vkCreatePipelineLayout(m_device, &info, nullptr, &layout), "vkCreatePipelineLayout failed");
    };
    pipelineLayout({m_colourSetLayout, m_elevationSetLayout}, kBothStages, 128, m_tileLayout);
    pipelineLayout({m_colourSetLayout, m_elevationSetLayout}, kBothStages, 128, m_flatLayout);

    const QString tileVertex = QStringLiteral("tile.vert.spv");
    m_tilePipeline = meshPipeline(tileVertex, QStringLiteral("tile.frag.spv"), m_tileLayout, false);
    m_flatPipeline = meshPipeline(tileVertex, QStringLiteral("flat.frag.spv"), m_flatLayout, false);
    if (m_wireframeSupported) {
        const VkShaderModule tile = loadShader(QStringLiteral("tile.frag.spv"));
        VkShaderModule flat = VK_NULL_HANDLE;
        try {
            flat = loadShader(QStringLiteral("flat.frag.spv"));
            m_tileWirePipeline = createPipeline(tile, m_tileLayout, true, false, false);
            m_flatWirePipeline = createPipeline(flat, m_flatLayout, true, false, false);
        } catch (...) {
            f->vkDestroyShaderModule(m_device, tile, nullptr);
            if (flat != VK_NULL_HANDLE)
                f->vkDestroyShaderModule(m_device, flat, nullptr);
            throw;
        }
        f->vkDestroyShaderModule(m_device, tile, nullptr);
        f->vkDestroyShaderModule(m_device, flat, nullptr);
    }

    pipelineLayout({}, VK_SHADER_STAGE_FRAGMENT_BIT, 96, m_atmoLayout);
    {
        const VkShaderModule vertex = loadShader(QStringLiteral("atmo.vert.spv"));
        VkShaderModule fragment = VK_NULL_HANDLE;
        try {
            fragment = loadShader(QStringLiteral("atmo.frag.spv"));
            m_atmoPipeline = createAtmoPipeline(vertex, fragment);
        } catch (...) {
            if (fragment != VK_NULL_HANDLE)
                f->vkDestroyShaderModule(m_device, fragment, nullptr);
            f->vkDestroyShaderModule(m_device, vertex, nullptr);
            throw;
        }
        f->vkDestroyShaderModule(m_device, fragment, nullptr);
        f->vkDestroyShaderModule(m_device, vertex, nullptr);
    }

    const bool vectors = m_options.globeVectors && !m_options.globeVectors->vertices.empty();
    if (m_options.terrainMeshProvider || vectors) {
        m_vectorPipeline = meshPipeline(
            QStringLiteral("vector.vert.spv"), QStringLiteral("vector.frag.spv"), m_flatLayout, false);
        if (vectors)
            uploadGlobeVectors();
    }
    if (m_options.terrainMeshProvider) {
        m_terrainMeshPipeline = meshPipeline(
            QStringLiteral("terrain_mesh.vert.spv"), QStringLiteral("terrain_mesh.frag.spv"), m_tileLayout, true);
    }
    // The tile vertex module stays current between uses.
    f->vkDestroyShaderModule(m_device, m_vertexModule, nullptr);
    m_vertexModule = VK_NULL_HANDLE;
    m_vertexModule = loadShader(tileVertex);
}

void GlobeHttpRenderer::startSources()
{
    namespace runtime = Vantrel3D::GlobeRuntime;
    if (!m_options.customTileUrl.isEmpty()) {
        m_colourSource->start(m_options.customTileUrl, QStringLiteral("custom-xyz"), QStringLiteral("xyz"),
            m_options.customTileOffline, m_options.customTileCacheDirectory, true);
    } else if (m_options.networkEnabled) {
        m_colourSource->start(QString::fromLatin1(runtime::runtimeBasemaps[std::size_t(m_tileSourceIndex)].urlTemplate),
            QStringLiteral("tiles"), QStringLiteral("color"), false, QString(), false);
    }
    if (m_options.networkEnabled && m_options.customTileUrl.isEmpty()) {
        m_elevationSource->start(
            kElevationUrl, QStringLiteral("terrain"), QStringLiteral("elev"), false, QString(), false);
    }
}

void GlobeHttpRenderer::releaseResources()
{
    if (!m_resourcesCreated)
        return;
    // Cancels and joins the reads in progress.
    m_localImagerySource.reset();
    m_localElevationSource.reset();
    m_colourSource->stop();
    m_elevationSource->stop();
    destroyResources();
    m_frameCount = 0;
    m_deviceFunctions = nullptr;
    m_device = VK_NULL_HANDLE;
    m_resourcesCreated = false;
    m_resourcesReady = false;
}

void GlobeHttpRenderer::destroyResources()
{
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    f->vkDeviceWaitIdle(m_device);
    for (auto& [key, tile] : m_tiles) {
        Image held{tile.image, tile.memory, tile.imageView};
        destroyImage(held);
    }
    m_tiles.clear();
    m_substitutes.clear();
    for (auto& [key, tile] : m_elevTiles) {
        Image held{tile.image, tile.memory, tile.imageView};
        destroyImage(held);
    }
    m_elevTiles.clear();
    for (GpuTile& texture : m_terrainTextureBatches) {
        Image held{texture.image, texture.memory, texture.imageView};
        destroyImage(held);
    }
    m_terrainTextureBatches.clear();
    for (Retired& record : m_retired)
        releaseRetired(record);
    m_retired.clear();
    m_freeColourSets.clear();
    m_freeElevationSets.clear();
    m_pendingColour.clear();
    m_pendingElevation.clear();
    destroyImage(m_fallbackColour);
    destroyImage(m_fallbackElevation);
    m_fallbacksMade = false;
    m_fallbackColourSet = VK_NULL_HANDLE;
    m_fallbackElevationSet = VK_NULL_HANDLE;
    // Sets go with their pool.
    const auto destroy = [&](auto& handle, auto destroyer) {
        if (handle != VK_NULL_HANDLE)
            (f->*destroyer)(m_device, handle, nullptr);
        handle = VK_NULL_HANDLE;
    };
    destroy(m_descriptorPool, &QVulkanDeviceFunctions::vkDestroyDescriptorPool);
    destroy(m_colourSetLayout, &QVulkanDeviceFunctions::vkDestroyDescriptorSetLayout);
    destroy(m_elevationSetLayout, &QVulkanDeviceFunctions::vkDestroyDescriptorSetLayout);
    destroy(m_linearSampler, &QVulkanDeviceFunctions::vkDestroySampler);
    destroy(m_nearestSampler, &QVulkanDeviceFunctions::vkDestroySampler);
    destroy(m_terrainMeshPipeline, &QVulkanDeviceFunctions::vkDestroyPipeline);
    destroyBuffer(m_terrainBuffer);
    m_terrainMesh.reset();
    m_terrainVerticesDrawn = 0;
    destroyBuffer(m_vectorBuffer);
    destroy(m_vectorPipeline, &QVulkanDeviceFunctions::vkDestroyPipeline);
    destroy(m_tilePipeline, &QVulkanDeviceFunctions::vkDestroyPipeline);
    destroy(m_flatPipeline, &QVulkanDeviceFunctions::vkDestroyPipeline);
    destroy(m_atmoPipeline, &QVulkanDeviceFunctions::vkDestroyPipeline);
    destroy(m_tileWirePipeline, &QVulkanDeviceFunctions::vkDestroyPipeline);
    destroy(m_flatWirePipeline, &QVulkanDeviceFunctions::vkDestroyPipeline);
    destroy(m_tileLayout, &QVulkanDeviceFunctions::vkDestroyPipelineLayout);
    destroy(m_flatLayout, &QVulkanDeviceFunctions::vkDestroyPipelineLayout);
    destroy(m_atmoLayout, &QVulkanDeviceFunctions::vkDestroyPipelineLayout);
    destroy(m_vertexModule, &QVulkanDeviceFunctions::vkDestroyShaderModule);
}

VkShaderModule GlobeHttpRenderer::loadShader(const QString& name)
{
    const QString folder = m_options.shaderDirectory.isEmpty() ? kBuiltInShaders : m_options.shaderDirectory;
    return Vantrel3D::GlobeRuntime::loadShaderModule(m_deviceFunctions, m_device, folder + u'/' + name);
}

VkPipeline GlobeHttpRenderer::meshPipeline(
    const QString& vertex, const QString& fragment, VkPipelineLayout layout, bool uv)
{
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    if (m_vertexModule != VK_NULL_HANDLE) {
        f->vkDestroyShaderModule(m_device, m_vertexModule, nullptr);
        m_vertexModule = VK_NULL_HANDLE;
    }
    m_vertexModule = loadShader(vertex);
    const VkShaderModule module = loadShader(fragment);
    const bool meshVertices = vertex != QStringLiteral("tile.vert.spv");
    try {
        const VkPipeline pipeline = createPipeline(module, layout, false, meshVertices, uv);
        f->vkDestroyShaderModule(m_device, module, nullptr);
        return pipeline;
    } catch (...) {
        f->vkDestroyShaderModule(m_device, module, nullptr);
        throw;
    }
}

VkPipeline GlobeHttpRenderer::createPipeline(
    VkShaderModule fragment, VkPipelineLayout layout, bool wireframe, bool meshVertices, bool meshUv)
{
    const VkVertexInputBindingDescription binding{0, sizeof(GlobeVectorVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> attributes;
    if (meshVertices) {
        attributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
            {2, 0, VK_FORMAT_R32G32B32_SFLOAT, 24}, {3, 0, VK_FORMAT_R32_SFLOAT, 36}};
        if (meshUv)
            attributes.push_back({4, 0, VK_FORMAT_R32G32_SFLOAT, 40});
    }
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = meshVertices ? 1 : 0;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = std::uint32_t(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = VK_TRUE;
    depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.colorWriteMask = kAllChannels;
    return buildGlobePipeline(m_deviceFunctions, m_window,
        {m_vertexModule, fragment, layout, &input, wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL, &depth,
            &attachment},
        "vkCreateGraphicsPipelines failed");
}

VkPipeline GlobeHttpRenderer::createAtmoPipeline(VkShaderModule vertex, VkShaderModule fragment)
{
    return buildAtmospherePipeline(m_deviceFunctions, m_window, vertex, fragment, m_atmoLayout);
}

void GlobeHttpRenderer::uploadGlobeVectors()
{
    const auto& vertices = m_options.globeVectors->vertices;
    const std::uint64_t bytes = vertices.size() * sizeof(GlobeVectorVertex);
    m_vectorBuffer = createBuffer(bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true);
    if (m_vectorBuffer.mapped == nullptr)
        throw std::runtime_error("Cannot allocate globe vector buffer");
    std::memcpy(m_vectorBuffer.mapped, vertices.data(), bytes);
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = m_vectorBuffer.memory;
    range.size = VK_WHOLE_SIZE;
    m_deviceFunctions->vkFlushMappedMemoryRanges(m_device, 1, &range);
}

GlobeHttpRenderer::Buffer GlobeHttpRenderer::createBuffer(
    std::uint64_t size, std::uint32_t usage, bool hostVisible, BufferStep* failed)
{
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    Buffer made;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Every step is checked: a buffer without memory or mapping is given
    // back whole, so callers only test `mapped` unless they tell the steps.
    const auto fail = [failed](BufferStep step) {
        if (failed != nullptr)
            *failed = step;
        return Buffer{};
    };
    if (bufferFailsForTesting(BufferStep::Creation)
        || f->vkCreateBuffer(m_device, &info, nullptr, &made.buffer) != VK_SUCCESS)
        return fail(BufferStep::Creation);
    VkMemoryRequirements needs{};
    f->vkGetBufferMemoryRequirements(m_device, made.buffer, &needs);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = hostVisible ? m_window->hostVisibleMemoryIndex() : m_window->deviceLocalMemoryIndex();
    if (bufferFailsForTesting(BufferStep::Mapping)
        || f->vkAllocateMemory(m_device, &allocation, nullptr, &made.memory) != VK_SUCCESS) {
        made.memory = VK_NULL_HANDLE;
        destroyBuffer(made);
        return fail(BufferStep::Mapping);
    }
    if (f->vkBindBufferMemory(m_device, made.buffer, made.memory, 0) != VK_SUCCESS
        || (hostVisible && f->vkMapMemory(m_device, made.memory, 0, VK_WHOLE_SIZE, 0, &made.mapped) != VK_SUCCESS)) {
        made.mapped = nullptr;
        destroyBuffer(made);
        return fail(BufferStep::Mapping);
    }
    return made;
}

void GlobeHttpRenderer::destroyBuffer(Buffer& buffer)
{
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    if (buffer.mapped != nullptr)
        f->vkUnmapMemory(m_device, buffer.memory);
    if (buffer.buffer != VK_NULL_HANDLE)
        f->vkDestroyBuffer(m_device, buffer.buffer, nullptr);
    if (buffer.memory != VK_NULL_HANDLE)
        f->vkFreeMemory(m_device, buffer.memory, nullptr);
    buffer = {};
}

GlobeHttpRenderer::Image GlobeHttpRenderer::createTileImage(VkFormat format, std::uint32_t levels)
{
    if (imageCreationFailure.load())
        return {};
    Vantrel3D::GlobeRuntime::GlobeImageSpec spec;
    spec.format = format;
    spec.size = kTilePx;
    spec.levels = levels;
    // Mip levels are blitted from level 0.
    spec.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    return Vantrel3D::GlobeRuntime::createGlobeImage(m_deviceFunctions, m_window, spec);
}

void GlobeHttpRenderer::destroyImage(Image& image)
{
    Vantrel3D::GlobeRuntime::destroyGlobeImage(m_deviceFunctions, m_device, image);
}

void GlobeHttpRenderer::imageBarrier(VkCommandBuffer cb, VkImage image, unsigned baseMip, unsigned levelCount,
    VkImageLayout oldLayout, VkImageLayout newLayout, unsigned srcAccess, unsigned dstAccess, unsigned srcStage,
    unsigned dstStage)
{
    Vantrel3D::GlobeRuntime::recordImageBarrier(m_deviceFunctions, cb, image, baseMip, levelCount, oldLayout, newLayout,
        srcAccess, dstAccess, srcStage, dstStage);
}

void GlobeHttpRenderer::writeImageSet(VkDescriptorSet set, VkImageView view, VkSampler sampler)
{
    Vantrel3D::GlobeRuntime::writeGlobeImageSet(m_deviceFunctions, m_device, set, view, sampler);
}
