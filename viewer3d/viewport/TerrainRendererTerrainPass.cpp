// The terrain and vector pass: the terrain with its level-of-detail
// hierarchy, drawn in merged batches, then roads and buildings in runs that
// honour layer visibility, filters and theme colours.
#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/ProjectedNodeError.h"
#include "viewer3d/viewport/SceneRangeDraw.h"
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

using CameraBlock = TerrainPushBlock;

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
    d.frameDrawCalls += batch.drawCalls;
    d.frameDrawnVertices += drawn;
    // Each run goes with its theme colour, facades and highlighted ranges;
    // its draws count themselves.
    SceneRangeContext context;
    context.mesh = &mesh;
    context.renderer = this;
    context.block = &block;
    context.commands = commands;
    context.roofImagery = terrainTexturePlane(mesh, context.roofPlane);
    context.roadStart = input.roadStart;
    context.vectorChunks = vectorChunked ? &vectorChunks : nullptr;
    for (const std::uint64_t index : window.selectedIndices()) {
        if (index < mesh.featureRanges.size())
            context.highlighted.emplace_back(mesh.featureRanges[index].firstVertex,
                                             mesh.featureRanges[index].vertexCount);
    }
    for (const VectorRun& run : runs)
        drawSceneRange(context, run.first, run.count, run.colour);
}

} // namespace Vantrel3D
