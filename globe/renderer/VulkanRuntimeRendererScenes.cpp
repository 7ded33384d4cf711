// Scene layers: the requested payloads uploaded into a back set a slice per
// frame, swapped in whole once every new record is complete, and drawn.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/vector/VectorMeshInstances.h"
#include "globe/scene/GlobeScenePayload.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanWindow>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t kSceneVertexBytes = sizeof(GlobeScenePayload<Vec3>::Vertex);
constexpr VkShaderStageFlags kSceneStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

std::uint64_t vertexCountOf(const VulkanRuntimeRenderer::ScenePayloadPointer& payload)
{
    return payload ? payload->mesh.vertices.vertexCount : 0;
}

// Shader kind: class-coloured building, other building, unlit, lit model.
float sceneKind(const GlobeScenePayload<Vec3>& payload, const SceneDrawRange& range)
{
    if (payload.extruded) {
        return payload.classColors ? 3.0f : 2.0f;
    }
    return range.unlit ? 1.0f : 0.0f;
}

} // namespace

std::uint64_t VulkanRuntimeRenderer::sceneAllocatedBytes() const { return m_sceneGpuUsage.bytes; }
QString VulkanRuntimeRenderer::sceneError() const { return m_sceneError; }
std::uint64_t VulkanRuntimeRenderer::scenePeakBytes() const { return m_sceneGpuUsage.peakBytes; }
std::uint64_t VulkanRuntimeRenderer::sceneReusedBuffers() const { return m_sceneReusedBuffers; }
std::uint64_t VulkanRuntimeRenderer::sceneTextureUploadPeak() const { return m_sceneTextureUploadPeak; }
std::uint64_t VulkanRuntimeRenderer::sceneUploadPeak() const { return m_sceneUploadPeak; }
bool VulkanRuntimeRenderer::sceneUploadPending() const { return m_scenesDirty || m_sceneBackPending; }
std::uint64_t VulkanRuntimeRenderer::sceneUploadedVertices() const { return m_sceneUploadedVertices; }
unsigned VulkanRuntimeRenderer::sceneVerticesDrawn() const { return m_sceneVerticesDrawn; }

void VulkanRuntimeRenderer::setSceneLayers(std::vector<ScenePayloadPointer> layers)
{
    m_requestedScenes = std::move(layers);
    m_scenesDirty = true;
    if (m_window != nullptr) {
        m_window->requestUpdate();
    }
}

void VulkanRuntimeRenderer::updateSceneLayers(VkCommandBuffer commands)
{
    if (!m_scenesDirty && !m_sceneBackPending) {
        return;
    }
    try {
        if (m_scenesDirty) {
            restartScenes();
        }
        std::uint64_t copied = 0;
        bool textureStep = false;
        for (std::size_t i = 0; i < m_backScenes.size(); ++i) {
            if (m_backSources[i] < 0 && !uploadScene(commands, m_backScenes[i], copied, textureStep)) {
                break;
            }
        }
        for (std::size_t i = 0; i < m_backScenes.size(); ++i) {
            const SceneGpu& scene = m_backScenes[i];
            if (m_backSources[i] < 0
                && (scene.uploadedVertices < vertexCountOf(scene.payload)
                    || scene.texture.descriptorSet == VK_NULL_HANDLE)) {
                return; // goes on in the next frame
            }
        }
        commitScenes();
    } catch (const std::exception& error) {
        // The front set stays as the restart left it; the failed list waits
        // for the next setSceneLayers.
        discardSceneBack();
        m_sceneError = QString::fromUtf8(error.what());
    }
}

void VulkanRuntimeRenderer::restartScenes()
{
    discardSceneBack();
    std::vector<SceneGpu> staying;
    std::vector<SceneGpu> leaving;
    for (SceneGpu& scene : m_frontScenes) {
        const bool requested = std::any_of(m_requestedScenes.begin(), m_requestedScenes.end(),
            [&](const ScenePayloadPointer& payload) {
                return payload == scene.payload
                    || (payload && scene.payload && !scene.payload->key.isEmpty()
                        && payload->key == scene.payload->key);
            });
        (requested ? staying : leaving).push_back(std::move(scene));
    }
    retireScenes(leaving);
    m_frontScenes = std::move(staying);
    m_scenesDirty = false;
    m_sceneError.clear();
    std::vector<bool> claimed(m_frontScenes.size(), false);
    std::uint64_t total = 0;
    for (const ScenePayloadPointer& payload : m_requestedScenes) {
        const std::uint64_t count = vertexCountOf(payload);
        if (count == 0) {
            continue;
        }
        total += count;
        if (total > kSceneVertexBudget) {
            throw std::runtime_error("3D vertex budget exceeded.");
        }
        std::int32_t source = -1;
        for (std::size_t i = 0; i < m_frontScenes.size(); ++i) {
            if (!claimed[i] && m_frontScenes[i].payload == payload) {
                claimed[i] = true;
                source = std::int32_t(i);
                break;
            }
        }
        if (source >= 0) {
            m_backScenes.push_back(m_frontScenes[std::size_t(source)]);
        } else {
            SceneGpu scene;
            scene.payload = payload;
            m_backScenes.push_back(std::move(scene));
        }
        m_backSources.push_back(source);
    }
    m_sceneBackPending = true;
}

bool VulkanRuntimeRenderer::uploadScene(
    VkCommandBuffer commands, SceneGpu& scene, std::uint64_t& copied, bool& textureStep)
{
    const GlobeScenePayload<Vec3>& payload = *scene.payload;
    const std::uint64_t count = payload.mesh.vertices.vertexCount;
    if (scene.vertexBuffer.buffer == VK_NULL_HANDLE) {
        if (payload.texture.isNull() || payload.texture.format() != QImage::Format_RGBA8888) {
            throw std::runtime_error("Invalid 3D texture atlas.");
        }
        if (copied >= kSceneFrameVertices) {
            return false;
        }
        scene.vertexBuffer
            = createBuffer(count * kSceneVertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, false, true);
        if (scene.vertexBuffer.mapped == nullptr) {
            throw std::runtime_error("3D vertex buffer allocation failed.");
        }
    }
    const std::uint64_t n = std::min(kSceneFrameVertices - copied, count - scene.uploadedVertices);
    if (n > 0) {
        const auto* vertices = payload.mesh.vertices.contiguousData();
        std::memcpy(static_cast<unsigned char*>(scene.vertexBuffer.mapped) + scene.uploadedVertices * kSceneVertexBytes,
            vertices + scene.uploadedVertices, std::size_t(n * kSceneVertexBytes));
        VkMappedMemoryRange range{};
        range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        range.memory = scene.vertexBuffer.memory;
        range.offset = 0;
        range.size = VK_WHOLE_SIZE;
        if (m_deviceFunctions->vkFlushMappedMemoryRanges(m_device, 1, &range) != VK_SUCCESS) {
            throw std::runtime_error("3D vertex buffer flush failed.");
        }
        scene.uploadedVertices += n;
        copied += n;
        m_sceneUploadPeak = std::max(m_sceneUploadPeak, copied);
    }
    if (scene.uploadedVertices < count) {
        return false;
    }
    if (scene.texture.descriptorSet != VK_NULL_HANDLE) {
        return true;
    }
    if (textureStep) {
        return false;
    }
    if (m_freeColourSets.empty()) {
        throw std::runtime_error("3D texture descriptor budget exhausted.");
    }
    const QImage& atlas = payload.texture;
    const unsigned before = scene.textureRowsUploaded;
    if (!uploadColorTexture(commands, scene.texture, atlas.constBits(), std::uint64_t(atlas.sizeInBytes()),
            unsigned(atlas.width()), unsigned(atlas.height()), false, true, &scene.textureRowsUploaded)) {
        throw std::runtime_error("3D texture upload failed.");
    }
    const std::uint64_t slice = std::uint64_t(scene.textureRowsUploaded - before) * unsigned(atlas.width()) * 4;
    m_sceneTextureUploadPeak = std::max(m_sceneTextureUploadPeak, slice);
    textureStep = true;
    return true;
}

void VulkanRuntimeRenderer::commitScenes()
{
    for (std::size_t i = 0; i < m_backScenes.size(); ++i) {
        if (m_backSources[i] >= 0) {
            m_frontScenes[std::size_t(m_backSources[i])] = SceneGpu{};
            ++m_sceneReusedBuffers;
        } else {
            m_sceneUploadedVertices += vertexCountOf(m_backScenes[i].payload);
        }
    }
    retireScenes(m_frontScenes);
    m_frontScenes = std::move(m_backScenes);
    m_backScenes.clear();
    m_backSources.clear();
    m_sceneBackPending = false;
}

void VulkanRuntimeRenderer::discardSceneBack()
{
    for (std::size_t i = 0; i < m_backScenes.size() && i < m_backSources.size(); ++i) {
        if (m_backSources[i] >= 0) {
            m_backScenes[i] = SceneGpu{}; // the resources stay with the front record
        }
    }
    retireScenes(m_backScenes);
    m_backSources.clear();
    m_sceneBackPending = false;
}

void VulkanRuntimeRenderer::retireScenes(std::vector<SceneGpu>& scenes)
{
    for (const SceneGpu& scene : scenes) {
        const GpuTile& texture = scene.texture;
        if (scene.vertexBuffer.buffer == VK_NULL_HANDLE && texture.image == VK_NULL_HANDLE
            && texture.descriptorSet == VK_NULL_HANDLE) {
            continue;
        }
        RetiredResource retired;
        retired.buffer = scene.vertexBuffer;
        retired.image = texture.image;
        retired.memory = texture.memory;
        retired.sceneBytes = texture.textureBytes;
        retired.imageView = texture.imageView;
        retired.descriptorSet = texture.descriptorSet;
        retired.elevation = false;
        retired.retiredFrame = m_frameCount;
        m_retired.push_back(std::move(retired));
    }
    scenes.clear();
}

void VulkanRuntimeRenderer::releaseScenes()
{
    discardSceneBack();
    retireScenes(m_frontScenes);
    m_scenesDirty = true;
}

void VulkanRuntimeRenderer::drawScenes(VkCommandBuffer commands, bool depthOnly)
{
    const VkPipeline pipeline = depthOnly ? m_sceneDepthPipeline : m_scenePipeline;
    if (pipeline == VK_NULL_HANDLE) {
        return;
    }
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    for (const SceneGpu& scene : m_frontScenes) {
        if (!scene.payload || scene.vertexBuffer.buffer == VK_NULL_HANDLE
            || scene.texture.descriptorSet == VK_NULL_HANDLE) {
            continue;
        }
        const GlobeScenePayload<Vec3>& payload = *scene.payload;
        f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        f->vkCmdBindDescriptorSets(
            commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_tileLayout, 0, 1, &scene.texture.descriptorSet, 0, nullptr);
        const VkDeviceSize offset = 0;
        f->vkCmdBindVertexBuffers(commands, 0, 1, &scene.vertexBuffer.buffer, &offset);
        const QMatrix4x4 mvp = cameraRelativeTransform(m_projection, m_pose, payload.mesh.origin);
        const std::uint64_t count = payload.mesh.vertices.vertexCount;
        for (const SceneDrawRange& range : payload.drawRanges) {
            // A range never reads past the uploaded vertices.
            if (range.firstVertex >= count) {
                continue;
            }
            const std::uint32_t drawn
                = std::uint32_t(std::min<std::uint64_t>(range.vertexCount, count - range.firstVertex));
            float block[32];
            std::copy(mvp.constData(), mvp.constData() + 16, block);
            const float rest[16] = {m_sunDirection[0], m_sunDirection[1], m_sunDirection[2], m_farFactor, //
                float(payload.mesh.origin.x), float(payload.mesh.origin.y), float(payload.mesh.origin.z),
                range.alphaFactor, //
                range.textureRegion[0], range.textureRegion[1], range.textureRegion[2], range.textureRegion[3], //
                range.alphaCutoff, range.materialExtra, m_logDepth ? 1.0f : 0.0f, sceneKind(payload, range)};
            std::copy(rest, rest + 16, block + 16);
            f->vkCmdPushConstants(commands, m_tileLayout, kSceneStages, 0, sizeof block, block);
            f->vkCmdDraw(commands, drawn, 1, range.firstVertex, 0);
            if (!depthOnly) {
                m_sceneVerticesDrawn += drawn;
            }
        }
    }
}

} // namespace Vantrel3D::GlobeRuntime
