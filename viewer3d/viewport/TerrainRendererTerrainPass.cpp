// The terrain and vector pass: the terrain with its level-of-detail
// hierarchy, drawn in merged batches, then roads and buildings in runs that
// honour layer visibility, filters and theme colours.
#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/ProjectedNodeError.h"
#include "viewer3d/viewport/TerrainPassMath.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t vertexBytes = 72;
// Flat terrain goes in steps of this many vertices, which merge into one draw.
constexpr std::uint32_t terrainStepVertices = 768;

// The Camera push block of the terrain shaders.
struct CameraBlock {
    float mvp[16];
    float options[4];
    float style[4];
    float detailWindow[4];
    float detailOptions[4];
};
static_assert(sizeof(CameraBlock) == 128);

// Contiguous ranges with the same morph go out as one draw.
class DrawBatch {
public:
    DrawBatch(QVulkanDeviceFunctions* functions, VkCommandBuffer commands, VkPipelineLayout layout,
              CameraBlock& block)
        : m_functions(functions), m_commands(commands), m_layout(layout), m_block(block)
    {
    }

    void push()
    {
        m_functions->vkCmdPushConstants(m_commands, m_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                        0, sizeof(CameraBlock), &m_block);
    }

    void draw(std::uint64_t first, std::uint64_t count, float morph, std::uint64_t& drawnVertices)
    {
        if (count == 0)
            return;
        float& current = m_block.detailOptions[1];
        if (morph != current || std::isnan(morph) || std::isnan(current)) {
            flush();
            current = morph;
            push();
        }
        if (m_count != 0 && first != m_first + m_count)
            flush();
        if (m_count == 0)
            m_first = first;
        m_count += count;
        drawnVertices += count;
    }

    void flush()
    {
        if (m_count == 0)
            return;
        m_functions->vkCmdDraw(m_commands, static_cast<std::uint32_t>(m_count), 1, static_cast<std::uint32_t>(m_first),
                               0);
        ++drawCalls;
        m_count = 0;
    }

    std::uint64_t drawCalls = 0;

private:
    QVulkanDeviceFunctions* m_functions;
    VkCommandBuffer m_commands;
    VkPipelineLayout m_layout;
    CameraBlock& m_block;
    std::uint64_t m_first = 0;
    std::uint64_t m_count = 0;
};

VertexRangeBounds nodeBounds(const TerrainLodNode& node)
{
    VertexRangeBounds box;
    std::copy(std::begin(node.boundsMin), std::end(node.boundsMin), box.min);
    std::copy(std::begin(node.boundsMax), std::end(node.boundsMax), box.max);
    box.valid = true;
    return box;
}

} // namespace

VkDescriptorSet TerrainRenderer::neutralLightingSet()
{
    if (neutralLighting.set != VK_NULL_HANDLE)
        return neutralLighting.set;
    if (setLayouts.architectural == VK_NULL_HANDLE || facadeTexture.imageView == VK_NULL_HANDLE
        || facadeTexture.sampler == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    QVulkanDeviceFunctions* f = deviceFunctions;
    // The shader's ShadowData block: a matrix and options, all zero (off).
    constexpr VkDeviceSize uniformBytes = 80;
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = uniformBytes;
    bufferInfo.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (f->vkCreateBuffer(device, &bufferInfo, nullptr, &neutralLighting.buffer) != VK_SUCCESS) {
        neutralLighting.buffer = VK_NULL_HANDLE;
        return VK_NULL_HANDLE;
    }
    VkMemoryRequirements needs{};
    f->vkGetBufferMemoryRequirements(device, neutralLighting.buffer, &needs);
    const int type = hostCoherentMemoryType(*viewport, needs.memoryTypeBits);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = std::uint32_t(std::max(type, 0));
    void* mapped = nullptr;
    if (type < 0 || f->vkAllocateMemory(device, &allocation, nullptr, &neutralLighting.memory) != VK_SUCCESS
        || f->vkBindBufferMemory(device, neutralLighting.buffer, neutralLighting.memory, 0) != VK_SUCCESS
        || f->vkMapMemory(device, neutralLighting.memory, 0, uniformBytes, 0, &mapped) != VK_SUCCESS) {
        releaseNeutralLighting();
        return VK_NULL_HANDLE;
    }
    std::memset(mapped, 0, uniformBytes);
    f->vkUnmapMemory(device, neutralLighting.memory);

    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1},
                                           {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = sizes;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &setLayouts.architectural;
    if (f->vkCreateDescriptorPool(device, &poolInfo, nullptr, &neutralLighting.pool) != VK_SUCCESS) {
        neutralLighting.pool = VK_NULL_HANDLE;
        releaseNeutralLighting();
        return VK_NULL_HANDLE;
    }
    setInfo.descriptorPool = neutralLighting.pool;
    if (f->vkAllocateDescriptorSets(device, &setInfo, &set) != VK_SUCCESS) {
        releaseNeutralLighting();
        return VK_NULL_HANDLE;
    }
    const VkDescriptorImageInfo image{facadeTexture.sampler, facadeTexture.imageView,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorBufferInfo uniform{neutralLighting.buffer, 0, uniformBytes};
    VkWriteDescriptorSet writes[2]{};
    for (VkWriteDescriptorSet& write : writes) {
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = set;
        write.descriptorCount = 1;
    }
    writes[0].dstBinding = 0;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[0].pImageInfo = &image;
    writes[1].dstBinding = 1;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[1].pBufferInfo = &uniform;
    f->vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
    neutralLighting.set = set;
    return set;
}

void TerrainRenderer::releaseNeutralLighting()
{
    if (deviceFunctions) {
        if (neutralLighting.pool != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyDescriptorPool(device, neutralLighting.pool, nullptr);
        if (neutralLighting.buffer != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyBuffer(device, neutralLighting.buffer, nullptr);
        if (neutralLighting.memory != VK_NULL_HANDLE)
            deviceFunctions->vkFreeMemory(device, neutralLighting.memory, nullptr);
    }
    neutralLighting = {};
}

void TerrainRenderer::drawTerrainPass(VkCommandBuffer commands, int)
{
    VulkanViewport& window = *viewport;
    ViewportDiagnostics& d = window.diagnostics;
    const TerrainMesh& mesh = window.scene.mesh;
    const ViewportDisplay& display = window.display;
    const LayerAppearance& imageryLayer = display.layers[std::size_t(DisplayLayer::Terrain)];
    const LayerAppearance& roadLayer = display.layers[std::size_t(DisplayLayer::Roads)];
    const LayerAppearance& buildingLayer = display.layers[std::size_t(DisplayLayer::Buildings)];
    const bool preview = window.preview.modelPreview;
    const QSize pixels = window.swapChainImageSize();
    QVulkanDeviceFunctions* f = deviceFunctions;

    // Set-up.
    const VkViewport area{0.0f, 0.0f, float(pixels.width()), float(pixels.height()), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {std::uint32_t(pixels.width()), std::uint32_t(pixels.height())}};
    f->vkCmdSetViewport(commands, 0, 1, &area);
    f->vkCmdSetScissor(commands, 0, 1, &scissor);
    f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.terrain);

    // Roads and buildings follow the terrain vertices.
    const std::size_t terrainCount = mesh.firstVectorVertex != 0 ? mesh.firstVectorVertex : terrainVertexCount(mesh);
    const int ramp = display.terrainColourRamp;
    if (ramp != 0 && !preview && rampMeshRevision != mesh.revision) {
        rampMeshRevision = mesh.revision;
        float low = std::numeric_limits<float>::infinity();
        float high = -low;
        const auto take = [&low, &high](float y) {
            if (std::isfinite(y)) {
                low = std::min(low, y);
                high = std::max(high, y);
            }
        };
        if (!mesh.lodIndices.empty()) {
            for (std::uint32_t root : mesh.lodIndices) {
                if (root < mesh.lodNodes.size()) {
                    take(mesh.lodNodes[root].boundsMin[1]);
                    take(mesh.lodNodes[root].boundsMax[1]);
                }
            }
        } else {
            for (std::size_t i = 0; i < std::min(terrainCount, mesh.vertices.size()); ++i) {
                if (mesh.vertices[i].material < 1.5f)
                    take(mesh.vertices[i].position[1]);
            }
        }
        rampMinimum = std::isfinite(low) ? low : 0.0f;
        rampRange = std::isfinite(low) ? high - low : 0.0f;
    }

    const int mode = display.terrainDisplayMode;
    const bool daylight = window.property("vantrel.daylightExposure").toFloat() > 0.0f;
    const QMatrix4x4 viewProjection = window.viewProjection();
    CameraBlock block{};
    std::copy(viewProjection.constData(), viewProjection.constData() + 16, block.mvp);
    block.options[0] = mode != 0 ? -float(mode) : (imageryLayer.visible ? 1.0f : 0.0f) + (daylight ? 4.0f : 0.0f);
    block.options[1] = display.heightScale;
    block.options[2] = preview ? -1.0f : 0.0f;
    block.options[3] = imageryLayer.opacity;
    block.style[0] = preview ? -1.0f : (ramp != 0 ? float(ramp) : 0.0f);
    block.style[1] = rampMinimum;
    block.style[2] = rampRange;
    block.style[3] = 1.0f;
    const QRect detailRect = baseImagery.currentKey.rect();
    const QRect imageryRect = mesh.imageryRect;
    if (!detailRect.isEmpty() && !imageryRect.isEmpty()) {
        block.detailWindow[0] = float(detailRect.x() - imageryRect.x()) / float(imageryRect.width());
        block.detailWindow[1] = float(detailRect.y() - imageryRect.y()) / float(imageryRect.height());
        block.detailWindow[2] = float(detailRect.width()) / float(imageryRect.width());
        block.detailWindow[3] = float(detailRect.height()) / float(imageryRect.height());
        block.detailOptions[0] = 1.0f;
    }
    DrawBatch batch(f, commands, pipelines.pipelineLayout, block);
    batch.push();

    const VkDescriptorSet sets[2] = {orthophotoTexture.descriptorSet,
                                     detailTexture ? detailTexture->descriptorSet : VK_NULL_HANDLE};
    if (sets[1] != VK_NULL_HANDLE)
        f->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.pipelineLayout, 0, 2, sets, 0,
                                   nullptr);
    else
        f->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.pipelineLayout, 0, 1, sets, 0,
                                   nullptr);
    const VkDeviceSize zero = 0;
    const bool resident = sceneUpload.meshBuffer != VK_NULL_HANDLE;
    if (resident)
        f->vkCmdBindVertexBuffers(commands, 0, 1, &sceneUpload.meshBuffer, &zero);

    // Level-of-detail selection only when its scratch memory fits the CPU
    // budget.
    const std::uint64_t budget = std::min<std::uint64_t>(mesh.cpuGeometryLimitBytes, window.memory.cpuGeometryLimit);
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    const std::uint64_t scratch = std::uint64_t(mesh.lodNodes.size()) * 8;
    const bool selectionAllowed = used <= budget && scratch <= budget - used;
    d.lodSelectionRefused = !mesh.lodNodes.empty() && !selectionAllowed;
    d.lodScratchBytes = selectionAllowed ? scratch : 0;

    const bool culling = display.frustumCulling;
    const FrustumPlanes planes = frustumPlanes(viewProjection, display.heightScale);
    std::uint64_t drawn = 0;

    if (resident) {
        if (mesh.lodNodes.empty() || !selectionAllowed) {
            for (std::uint64_t first = 0; first < terrainCount; first += terrainStepVertices)
                batch.draw(first, std::min<std::uint64_t>(terrainStepVertices, terrainCount - first), 0.0f, drawn);
        } else {
            const bool roadsShown = roadLayer.visible && roadLayer.opacity > 0.0f;
            const bool buildingsShown = buildingLayer.visible && buildingLayer.opacity > 0.0f;
            const std::vector<double> metrics =
                projectedNodeErrors(mesh, viewProjection, display.heightScale, pixels, roadsShown, buildingsShown);
            const std::uint64_t lodBase = mesh.vertices.size();
            const float threshold = display.lodThreshold;
            const std::function<void(std::size_t)> visit = [&](std::size_t index) {
                const TerrainLodNode& node = mesh.lodNodes[index];
                if (culling && !frustumIntersectsBox(planes, nodeBounds(node))) {
                    d.culledVertices += node.vertexCount;
                    return;
                }
                const float factor = display.levelOfDetail && index < metrics.size()
                    ? lodBlendFactor(threshold, metrics[index])
                    : 0.0f;
                if (factor >= 1.0f && node.coarseCount > 0) {
                    ++d.coarseNodes;
                    if (node.hasChildren)
                        ++d.coarseInteriorNodes;
                    batch.draw(lodBase + node.coarseFirst, node.coarseCount, 0.0f, drawn);
                    return;
                }
                if (factor > 0.0f && factor < 1.0f && node.morphCount > 0) {
                    ++d.blendedNodes;
                    batch.draw(lodBase + node.morphFirst, node.morphCount, factor, drawn);
                    return;
                }
                if (node.hasChildren) {
                    for (std::int32_t child : node.children) {
                        if (child >= 0 && std::size_t(child) < mesh.lodNodes.size())
                            visit(std::size_t(child));
                    }
                    return;
                }
                batch.draw(node.firstVertex, node.vertexCount, 0.0f, drawn);
            };
            if (!mesh.lodIndices.empty()) {
                for (std::uint32_t root : mesh.lodIndices) {
                    if (root < mesh.lodNodes.size())
                        visit(root);
                }
            } else {
                for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
                    if (!mesh.lodNodes[i].hasChildren)
                        visit(i);
                }
            }
        }
    } else if (sceneUpload.terrainChunks.complete() && !sceneUpload.terrainChunks.failed) {
        // The retired mesh buffer gave way to the chunks: full detail.
        batch.flush();
        for (const GeometryChunk& chunk : sceneUpload.terrainChunks.chunks) {
            const std::uint64_t count = chunk.sizeBytes / vertexBytes;
            if (chunk.buffer == VK_NULL_HANDLE || count == 0)
                continue;
            f->vkCmdBindVertexBuffers(commands, 0, 1, &chunk.buffer, &zero);
            f->vkCmdDraw(commands, std::uint32_t(count), 1, 0, 0);
            ++batch.drawCalls;
            drawn += count;
        }
    }
    batch.flush();

    // Roads and buildings.
    const ChunkedGeometryUpload& vectorChunks = sceneUpload.vectorChunks;
    const bool vectorChunked = window.streaming.vectorUpload && vectorChunks.complete() && !vectorChunks.failed;
    if (!vectorChunked && !resident) {
        d.frameDrawCalls += batch.drawCalls;
        d.frameDrawnVertices += drawn;
        return;
    }
    const ViewportFeaturePresentation& presentation = window.presentation;
    VectorRunInput input;
    input.roadStart = terrainCount;
    input.roadCount = mesh.roadVertexCount;
    input.buildingCount = mesh.buildingVertexCount;
    input.roadsVisible = roadLayer.visible;
    input.buildingsVisible = buildingLayer.visible;
    input.ranges = &mesh.featureRanges;
    input.filterMask = &presentation.filterMask;
    input.hasColours = !presentation.themeColours.isEmpty();
    input.colourOf = [&presentation](const QString& id) { return presentation.themeColours.value(id); };
    const std::vector<VectorRun> runs = vectorRuns(input, d.culledVertices);
    d.vectorRuns += runs.size();
    block.detailOptions[1] = 0.0f;
    // A themed run is drawn in its colour, any other in the source colours.
    const auto pushRunColour = [&block, &batch](const VectorRun& run) {
        if (run.colour.isValid()) {
            block.style[0] = float(run.colour.redF());
            block.style[1] = float(run.colour.greenF());
            block.style[2] = float(run.colour.blueF());
        } else {
            block.style[0] = -1.0f;
        }
        batch.push();
    };
    if (vectorChunked) {
        // Chunk vertices are numbered from the first road vertex.
        const std::uint64_t capacity = std::max<std::uint64_t>(vectorChunks.chunkBytes / vertexBytes, 1);
        for (const VectorRun& run : runs) {
            pushRunColour(run);
            std::uint64_t first = run.first - input.roadStart;
            std::uint64_t left = run.count;
            while (left > 0) {
                const std::size_t index = std::size_t(first / capacity);
                if (index >= vectorChunks.chunks.size())
                    break;
                const std::uint64_t inside = first % capacity;
                const std::uint64_t piece = std::min(left, capacity - inside);
                f->vkCmdBindVertexBuffers(commands, 0, 1, &vectorChunks.chunks[index].buffer, &zero);
                f->vkCmdDraw(commands, std::uint32_t(piece), 1, std::uint32_t(inside), 0);
                ++batch.drawCalls;
                drawn += piece;
                first += piece;
                left -= piece;
            }
        }
    } else {
        for (const VectorRun& run : runs) {
            pushRunColour(run);
            f->vkCmdDraw(commands, std::uint32_t(run.count), 1, std::uint32_t(run.first), 0);
            ++batch.drawCalls;
            drawn += run.count;
        }
    }
    d.frameDrawCalls += batch.drawCalls;
    d.frameDrawnVertices += drawn;
}

} // namespace Vantrel3D
