// The host's terrain mesh: checked, uploaded into a vertex buffer and page
// textures, swapped in through the retirement queue, and drawn.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/renderer/SceneVertexCopy.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanWindow>

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

// Bounds the host-visible buffer to 12,000,000 bytes.
constexpr std::uint64_t kMaxTerrainVertices = 300000;
constexpr std::size_t kMaxTerrainPages = 32;
constexpr std::size_t kPageBytes = 256 * 256 * 4;

// Every check runs before anything is allocated. Pages carry their first
// vertex in `width` and their vertex count in `height`.
void checkTerrainMesh(const GlobeSceneMesh& mesh, std::size_t freeColourSets)
{
    const std::uint64_t count = mesh.vertices.vertexCount;
    if (count > kMaxTerrainVertices || count % 3 != 0) {
        throw std::runtime_error("Invalid native terrain batch size");
    }
    const auto& pages = mesh.labelImages;
    if (pages.size() > kMaxTerrainPages || pages.size() > freeColourSets) {
        throw std::runtime_error("Terrain texture budget exhausted");
    }
    std::uint64_t expected = 0;
    for (const auto& page : pages) {
        if (page.width != expected || page.height == 0 || page.height % 3 != 0 || page.pixels.size() != kPageBytes) {
            throw std::runtime_error("Invalid terrain texture range");
        }
        expected += page.height;
    }
    if (!pages.empty() && expected != count) {
        throw std::runtime_error("Incomplete terrain texture coverage");
    }
}

} // namespace

QString VulkanRuntimeRenderer::terrainMeshError() const
{
    return m_terrainMeshError;
}

unsigned VulkanRuntimeRenderer::terrainVerticesDrawn() const
{
    return m_terrainVerticesDrawn;
}

void VulkanRuntimeRenderer::updateTerrainMesh(VkCommandBuffer commands)
{
    if (!m_options.terrainMeshProvider) {
        return;
    }
    const std::shared_ptr<const GlobeSceneMesh> mesh = m_options.terrainMeshProvider(m_camera);
    if (!mesh || mesh == m_currentTerrainMesh) {
        return;
    }
    // A refused mesh leaves the installed one on screen; the provider's
    // next answer is tried again.
    try {
        installTerrainMesh(commands, mesh);
    } catch (const std::exception& error) {
        m_terrainMeshError = QString::fromUtf8(error.what());
    }
}

void VulkanRuntimeRenderer::installTerrainMesh(
    VkCommandBuffer commands, const std::shared_ptr<const GlobeSceneMesh>& mesh)
{
    checkTerrainMesh(*mesh, m_freeColourSets.size());
    Buffer buffer;
    std::vector<GpuTile> textures;
    try {
        if (mesh->vertices.vertexCount > 0) {
            buffer = createTerrainVertexBuffer(*mesh);
        }
        textures.reserve(mesh->labelImages.size());
        for (const auto& page : mesh->labelImages) {
            textures.emplace_back(); // retired with the others should the upload fail
            if (!uploadColorTexture(commands, textures.back(), page.pixels, 256, 256, true, false)) {
                throw std::runtime_error("Terrain texture upload failed");
            }
        }
    } catch (...) {
        destroyBuffer(buffer); // never drawn
        retireTerrainTextures(textures); // copies into them are recorded
        throw;
    }
    retireTerrainTextures(m_terrainTextures);
    m_terrainTextures = std::move(textures);
    if (m_terrainVertexBuffer.buffer != VK_NULL_HANDLE) {
        RetiredResource retired;
        retired.buffer = m_terrainVertexBuffer;
        retired.retiredFrame = m_frameCount;
        m_retired.push_back(std::move(retired));
    }
    m_terrainVertexBuffer = buffer;
    m_currentTerrainMesh = mesh;
    m_terrainMeshError.clear();
}

VulkanRuntimeRenderer::Buffer VulkanRuntimeRenderer::createTerrainVertexBuffer(const GlobeSceneMesh& mesh)
{
    const std::uint64_t count = mesh.vertices.vertexCount;
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = count * sizeof(SceneVertex);
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    Buffer buffer;
    if (f->vkCreateBuffer(m_device, &info, nullptr, &buffer.buffer) != VK_SUCCESS) {
        buffer.buffer = VK_NULL_HANDLE;
        throw std::runtime_error("Terrain buffer allocation failed");
    }
    try {
        VkMemoryRequirements needs{};
        f->vkGetBufferMemoryRequirements(m_device, buffer.buffer, &needs);
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = needs.size;
        allocation.memoryTypeIndex = m_window->hostVisibleMemoryIndex();
        if (f->vkAllocateMemory(m_device, &allocation, nullptr, &buffer.memory) != VK_SUCCESS) {
            buffer.memory = VK_NULL_HANDLE;
            throw std::runtime_error("Terrain buffer mapping failed");
        }
        if (f->vkBindBufferMemory(m_device, buffer.buffer, buffer.memory, 0) != VK_SUCCESS
            || f->vkMapMemory(m_device, buffer.memory, 0, VK_WHOLE_SIZE, 0, &buffer.mapped) != VK_SUCCESS) {
            buffer.mapped = nullptr;
            throw std::runtime_error("Terrain buffer mapping failed");
        }
        copySceneVertices(mesh.vertices, static_cast<SceneVertex*>(buffer.mapped), count);
        VkMappedMemoryRange range{};
        range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        range.memory = buffer.memory;
        range.size = VK_WHOLE_SIZE;
        if (f->vkFlushMappedMemoryRanges(m_device, 1, &range) != VK_SUCCESS) {
            throw std::runtime_error("Terrain buffer flush failed");
        }
    } catch (...) {
        destroyBuffer(buffer);
        throw;
    }
    return buffer;
}

void VulkanRuntimeRenderer::releaseTerrainMesh()
{
    destroyBuffer(m_terrainVertexBuffer);
    for (GpuTile& texture : m_terrainTextures) {
        FallbackImage held{texture.image, texture.memory, texture.imageView};
        destroyTileImage(held);
    }
    // The descriptor sets go with the pool.
    m_terrainTextures.clear();
    m_currentTerrainMesh.reset();
    m_terrainVerticesDrawn = 0;
}

void VulkanRuntimeRenderer::drawTerrainMesh(VkCommandBuffer commands)
{
    m_terrainVerticesDrawn = 0;
    const std::shared_ptr<const GlobeSceneMesh>& mesh = m_currentTerrainMesh;
    if (m_vectorPipeline == VK_NULL_HANDLE || !mesh || m_terrainVertexBuffer.buffer == VK_NULL_HANDLE) {
        return;
    }
    const bool textured = !m_terrainTextures.empty();
    if (textured && m_terrainMeshPipeline == VK_NULL_HANDLE) {
        return;
    }
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    f->vkCmdBindPipeline(
        commands, VK_PIPELINE_BIND_POINT_GRAPHICS, textured ? m_terrainMeshPipeline : m_vectorPipeline);
    // Both layouts share one push constant range.
    pushMeshConstants(commands, mesh->origin, 1.0f);
    const VkDeviceSize offset = 0;
    f->vkCmdBindVertexBuffers(commands, 0, 1, &m_terrainVertexBuffer.buffer, &offset);
    const std::uint32_t count = std::uint32_t(mesh->vertices.vertexCount);
    m_terrainVerticesDrawn = count;
    if (!textured) {
        f->vkCmdDraw(commands, count, 1, 0, 0);
        return;
    }
    for (std::size_t i = 0; i < m_terrainTextures.size(); ++i) {
        const auto& page = mesh->labelImages[i];
        f->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_tileLayout, 0, 1,
            &m_terrainTextures[i].descriptorSet, 0, nullptr);
        f->vkCmdDraw(commands, page.height, 1, page.width, 0);
    }
}

} // namespace Vantrel3D::GlobeRuntime
