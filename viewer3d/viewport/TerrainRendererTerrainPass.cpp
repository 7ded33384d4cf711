// The terrain and vector pass: the terrain with its level-of-detail
// hierarchy, drawn in merged batches, then roads and buildings in runs that
// honour layer visibility, filters and theme colours.
#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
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

// Contiguous ranges with the same morph go out as one draw; ranges that
// resident terrain packets cover exactly are drawn from the packets. While
// detail imagery tiles exist every draw is recorded for the overlay passes.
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

    // The buffer bound at binding 0 for the terrain. Other buffers are bound
    // only for their own draws; restoreBase binds it back.
    void bindBase(VkBuffer buffer)
    {
        m_base = buffer;
        bind(buffer);
    }
    VkBuffer base() const { return m_base; }

    // Complete resident packets become drawable by their first vertex.
    void usePackets(std::vector<TerrainPacketBuffer>& resident, std::uint64_t& useCounter)
    {
        m_packets = &resident;
        m_useCounter = &useCounter;
        m_byFirst.clear();
        for (std::size_t i = 0; i < resident.size(); ++i) {
            const TerrainPacketBuffer& record = resident[i];
            if (record.complete() && record.buffer != VK_NULL_HANDLE && record.vertexCount > 0)
                m_byFirst.emplace_back(record.baseVertex, i);
        }
        std::sort(m_byFirst.begin(), m_byFirst.end());
    }

    // Records go to `ranges` while there is memory for them: the list grows
    // only when `room` bytes leave space for its new capacity.
    void recordInto(std::vector<DrawnTerrainRange>& ranges, std::uint64_t room)
    {
        m_ranges = &ranges;
        m_room = room;
        m_ranges->clear();
    }
    bool recording() const { return m_ranges != nullptr; }
    bool limited() const { return m_limited; }

    // The range is covered exactly by complete resident packets, each
    // starting where the previous one ended; their indices go to `out`.
    bool resident(std::uint64_t first, std::uint64_t count, std::vector<std::size_t>* out = nullptr) const
    {
        if (!m_packets || count == 0)
            return false;
        std::uint64_t position = first;
        std::uint64_t left = count;
        while (left > 0) {
            auto it = std::lower_bound(m_byFirst.begin(), m_byFirst.end(),
                                       std::pair<std::uint64_t, std::size_t>(position, 0));
            bool found = false;
            for (; it != m_byFirst.end() && it->first == position; ++it) {
                const std::uint64_t size = (*m_packets)[it->second].vertexCount;
                if (size <= left) {
                    if (out)
                        out->push_back(it->second);
                    position += size;
                    left -= size;
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
        }
        return true;
    }

    // Sets the morph of the following draws, re-pushing the block when it
    // changes.
    void setMorph(float morph)
    {
        float& current = m_block.detailOptions[1];
        if (morph != current || std::isnan(morph) || std::isnan(current)) {
            flush();
            current = morph;
            push();
        }
    }

    void draw(std::uint64_t first, std::uint64_t count, float morph)
    {
        if (count == 0)
            return;
        setMorph(morph);
        if (m_packets) {
            m_covering.clear();
            if (resident(first, count, &m_covering)) {
                flush();
                for (std::size_t index : m_covering) {
                    TerrainPacketBuffer& packet = (*m_packets)[index];
                    packet.lastUse = ++*m_useCounter;
                    bind(packet.buffer);
                    m_functions->vkCmdDraw(m_commands, packet.vertexCount, 1, 0, 0);
                    ++drawCalls;
                    ++packetDraws;
                    record(packet.baseVertex, packet.vertexCount, m_block.detailOptions[1], packet.buffer, 0);
                }
                drawnVertices += count;
                return;
            }
        }
        flushPiece();
        if (m_count != 0 && first != m_first + m_count)
            flush();
        if (m_count == 0)
            m_first = first;
        m_count += count;
        drawnVertices += count;
    }

    // `count` vertices from `firstInBuffer` of another buffer (a chunk),
    // standing for [first, first + count) of the terrain. Pieces that follow
    // each other in one buffer go out as one draw; each keeps its record.
    void drawFrom(VkBuffer buffer, std::uint64_t firstInBuffer, std::uint64_t first, std::uint64_t count,
                  bool meshNumbering = true)
    {
        if (count == 0)
            return;
        flushBase();
        if (m_pieceCount != 0 && (buffer != m_pieceBuffer || firstInBuffer != m_pieceFirst + m_pieceCount))
            flushPiece();
        if (m_pieceCount == 0) {
            m_pieceBuffer = buffer;
            m_pieceFirst = firstInBuffer;
        }
        m_pieceCount += count;
        record(first, count, m_block.detailOptions[1], buffer, firstInBuffer, meshNumbering);
    }
    // Draws what is pending and binds the base buffer again.
    void restoreBase()
    {
        flush();
        bind(m_base);
    }

    void flush()
    {
        flushPiece();
        flushBase();
    }

    std::uint64_t drawCalls = 0;
    std::uint64_t drawnVertices = 0;
    std::uint64_t packetDraws = 0;

private:
    void flushBase()
    {
        if (m_count == 0)
            return;
        bind(m_base);
        m_functions->vkCmdDraw(m_commands, static_cast<std::uint32_t>(m_count), 1, static_cast<std::uint32_t>(m_first),
                               0);
        ++drawCalls;
        record(m_first, m_count, m_block.detailOptions[1], VK_NULL_HANDLE, m_first);
        m_count = 0;
    }

    void flushPiece()
    {
        if (m_pieceCount == 0)
            return;
        bind(m_pieceBuffer);
        m_functions->vkCmdDraw(m_commands, std::uint32_t(m_pieceCount), 1, std::uint32_t(m_pieceFirst), 0);
        ++drawCalls;
        m_pieceCount = 0;
    }

    void bind(VkBuffer buffer)
    {
        if (buffer == VK_NULL_HANDLE || buffer == m_bound)
            return;
        const VkDeviceSize zero = 0;
        m_functions->vkCmdBindVertexBuffers(m_commands, 0, 1, &buffer, &zero);
        m_bound = buffer;
    }

    void record(std::uint64_t first, std::uint64_t count, float morph, VkBuffer buffer, std::uint64_t bufferFirst,
                bool meshNumbering = true)
    {
        if (!m_ranges)
            return;
        std::vector<DrawnTerrainRange>& ranges = *m_ranges;
        if (ranges.size() == ranges.capacity()) {
            constexpr std::uint64_t recordBytes = sizeof(DrawnTerrainRange);
            const std::uint64_t held = std::uint64_t(ranges.capacity()) * recordBytes;
            const std::uint64_t room = m_room > held ? m_room - held : 0;
            const std::uint64_t size = ranges.size();
            const std::uint64_t wanted =
                std::max<std::uint64_t>({std::uint64_t(double(ranges.capacity()) * 1.5), 64, size + 1});
            if (wanted <= room / recordBytes) {
                ranges.reserve(wanted);
            } else if (size + 1 <= room / recordBytes) {
                ranges.reserve(size + 1);
            } else {
                // No memory for the overlay: the terrain is drawn without it.
                std::vector<DrawnTerrainRange>().swap(ranges);
                m_ranges = nullptr;
                m_limited = true;
                return;
            }
        }
        ranges.push_back({std::uint32_t(first), std::uint32_t(count), morph, buffer, bufferFirst, meshNumbering});
    }

    QVulkanDeviceFunctions* m_functions;
    VkCommandBuffer m_commands;
    VkPipelineLayout m_layout;
    CameraBlock& m_block;
    std::uint64_t m_first = 0;
    std::uint64_t m_count = 0;
    VkBuffer m_base = VK_NULL_HANDLE;
    VkBuffer m_bound = VK_NULL_HANDLE;
    VkBuffer m_pieceBuffer = VK_NULL_HANDLE;
    std::uint64_t m_pieceFirst = 0;
    std::uint64_t m_pieceCount = 0;
    std::vector<TerrainPacketBuffer>* m_packets = nullptr;
    std::uint64_t* m_useCounter = nullptr;
    std::vector<std::pair<std::uint64_t, std::size_t>> m_byFirst;
    std::vector<std::size_t> m_covering;
    std::vector<DrawnTerrainRange>* m_ranges = nullptr;
    std::uint64_t m_room = 0;
    bool m_limited = false;
};

VertexRangeBounds nodeBounds(const TerrainLodNode& node)
{
    VertexRangeBounds box;
    std::copy(std::begin(node.boundsMin), std::end(node.boundsMin), box.min);
    std::copy(std::begin(node.boundsMax), std::end(node.boundsMax), box.max);
    box.valid = true;
    return box;
}

// Overlay records of the visibility index (texture-coordinate groups in the
// mesh's vertex numbering) drawn for one drawn range under a tile: only the
// groups whose extent meets the tile when the groups cover the range without
// gaps, else the whole range. Neighbouring groups go out as one draw.
struct OverlayCounters {
    std::uint64_t drawCalls = 0;
    std::uint64_t drawnVertices = 0;
    std::uint64_t skippedVertices = 0;
};

void drawOverlayRange(QVulkanDeviceFunctions* f, VkCommandBuffer commands, const DrawnTerrainRange& range,
                      const VisibilityIndex* index, const QRectF& tileUv, OverlayCounters& counters)
{
    const auto drawPiece = [&](std::uint64_t first, std::uint64_t count) {
        f->vkCmdDraw(commands, std::uint32_t(count), 1, std::uint32_t(range.bufferFirst + (first - range.first)), 0);
        ++counters.drawCalls;
        counters.drawnVertices += count;
    };
    const std::uint64_t begin = range.first;
    const std::uint64_t end = begin + range.count;
    if (!index || !range.meshNumbering || index->texcoordRanges.empty()) {
        drawPiece(begin, range.count);
        return;
    }
    const std::vector<TexcoordRange>& groups = index->texcoordRanges;
    const auto from = std::partition_point(groups.begin(), groups.end(),
                                           [begin](const TexcoordRange& g) { return g.first + g.count <= begin; });
    std::uint64_t reached = begin;
    auto to = from;
    for (; to != groups.end() && to->first < end; ++to) {
        if (to->first > reached)
            break;
        reached = std::max(reached, to->first + to->count);
    }
    if (reached < end) {
        drawPiece(begin, range.count);
        return;
    }
    constexpr double widen = 1e-5;
    const bool morphed = range.morph > 0.0f;
    std::uint64_t runFirst = 0;
    std::uint64_t runCount = 0;
    for (auto group = from; group != to; ++group) {
        const std::uint64_t first = std::max(group->first, begin);
        const std::uint64_t last = std::min(group->first + group->count, end);
        if (last <= first)
            continue;
        const bool valid = morphed ? group->allValid : group->texcoordValid;
        bool meets = true;
        if (valid) {
            const double minU = morphed ? group->allMinU : group->minU;
            const double minV = morphed ? group->allMinV : group->minV;
            const double maxU = morphed ? group->allMaxU : group->maxU;
            const double maxV = morphed ? group->allMaxV : group->maxV;
            meets = minU - widen <= tileUv.right() && maxU + widen >= tileUv.left()
                && minV - widen <= tileUv.bottom() && maxV + widen >= tileUv.top();
        }
        if (!meets) {
            counters.skippedVertices += last - first;
            continue;
        }
        if (runCount != 0 && runFirst + runCount == first) {
            runCount += last - first;
            continue;
        }
        if (runCount != 0)
            drawPiece(runFirst, runCount);
        runFirst = first;
        runCount = last - first;
    }
    if (runCount != 0)
        drawPiece(runFirst, runCount);
}

// The imagery overlay passes: the outgoing tile set at full alpha, then the
// current one (or the set being built while none is current) fading in. Each
// pass starts from a cleared stencil, so that every pixel takes the first
// tile drawn over it.
void drawImageryOverlays(TerrainRenderer& renderer, VkCommandBuffer commands, CameraBlock& block, VkBuffer base)
{
    VulkanViewport& window = *renderer.viewport;
    const LayerAppearance& imageryLayer = window.display.layers[std::size_t(DisplayLayer::Terrain)];
    const QRect imageryRect = window.scene.mesh.imageryRect;
    if (renderer.pipelines.imageryTile == VK_NULL_HANDLE || !imageryLayer.visible || !(imageryLayer.opacity > 0.0f)
        || imageryRect.isEmpty())
        return;
    QVulkanDeviceFunctions* f = renderer.deviceFunctions;
    const VkPipelineLayout layout = renderer.pipelines.pipelineLayout;
    const QSize pixels = window.swapChainImageSize();
    const ViewportImagery& imagery = window.imagery;
    GpuImageryTiles& tiles = renderer.imageryTiles;
    const VisibilityIndex* index = window.imagery.overlayCulling ? renderer.sceneUpload.visibilityIndex.get() : nullptr;
    const float detailMode = overlayDetailMode(true, imagery.fixedDetailLevel);
    const auto push = [&] {
        f->vkCmdPushConstants(commands, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                              sizeof(CameraBlock), &block);
    };
    OverlayCounters counters;

    f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, renderer.pipelines.imageryTile);
    block.detailOptions[0] = 1.0f;
    block.detailOptions[2] = 1.0f;
    VkBuffer bound = VK_NULL_HANDLE;
    const auto pass = [&](const std::vector<ResidentImageryTile>& set, float alpha) {
        VkClearAttachment clear{};
        clear.aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
        clear.clearValue.depthStencil = {1.0f, 0};
        VkClearRect area{};
        area.rect = {{0, 0}, {std::uint32_t(pixels.width()), std::uint32_t(pixels.height())}};
        area.baseArrayLayer = 0;
        area.layerCount = 1;
        f->vkCmdClearAttachments(commands, 1, &clear, 1, &area);
        block.style[3] = alpha;
        for (const ResidentImageryTile& tile : set) {
            if (!tile.texture || tile.texture->descriptorSet == VK_NULL_HANDLE)
                continue;
            const QRectF uv((tile.rect.x() - imageryRect.x()) / double(imageryRect.width()),
                            (tile.rect.y() - imageryRect.y()) / double(imageryRect.height()),
                            tile.rect.width() / double(imageryRect.width()),
                            tile.rect.height() / double(imageryRect.height()));
            block.detailOptions[2] = detailMode;
            block.detailOptions[3] = float(tile.layout);
            block.detailWindow[0] = float(uv.x());
            block.detailWindow[1] = float(uv.y());
            block.detailWindow[2] = float(uv.width());
            block.detailWindow[3] = float(uv.height());
            f->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 1,
                                       &tile.texture->descriptorSet, 0, nullptr);
            for (const DrawnTerrainRange& range : renderer.drawnRanges) {
                block.detailOptions[1] = range.morph;
                push();
                const VkBuffer buffer = range.buffer != VK_NULL_HANDLE ? range.buffer : base;
                if (buffer == VK_NULL_HANDLE)
                    continue;
                if (buffer != bound) {
                    const VkDeviceSize zero = 0;
                    f->vkCmdBindVertexBuffers(commands, 0, 1, &buffer, &zero);
                    bound = buffer;
                }
                drawOverlayRange(f, commands, range, index, uv, counters);
            }
        }
    };
    if (!tiles.outgoing.empty())
        pass(tiles.outgoing, 1.0f);
    const float fade = overlayFadeFactor(imagery.transitionBlend, !tiles.outgoing.empty(),
                                         tiles.transitionTimer.isValid() ? double(tiles.transitionTimer.elapsed())
                                                                         : 0.0);
    pass(tiles.current.empty() ? tiles.fallback : tiles.current, fade);

    // Back to the terrain pipeline for what follows.
    block.style[3] = 1.0f;
    f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, renderer.pipelines.terrain);
    if (renderer.detailTexture && renderer.detailTexture->descriptorSet != VK_NULL_HANDLE)
        f->vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 1,
                                   &renderer.detailTexture->descriptorSet, 0, nullptr);
    block.detailOptions[0] = 0.0f;
    block.detailOptions[2] = 0.0f;
    if (base != VK_NULL_HANDLE && base != bound) {
        const VkDeviceSize zero = 0;
        f->vkCmdBindVertexBuffers(commands, 0, 1, &base, &zero);
    }
    ViewportDiagnostics& d = window.diagnostics;
    d.imageryDrawCalls += counters.drawCalls;
    d.imageryDrawnVertices += counters.drawnVertices;
    d.imagerySkippedVertices += counters.skippedVertices;
    d.overlayAlpha = fade;
    d.frameDrawCalls += counters.drawCalls;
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
    const ChunkedGeometryUpload& terrainChunks = sceneUpload.terrainChunks;
    const bool chunksUsable = terrainChunks.complete() && !terrainChunks.failed;
    batch.bindBase(resident ? sceneUpload.meshBuffer : terrainChunks.firstBuffer);

    // The hierarchy's patches belong to this mesh.
    const TerrainFallbackPlan* plan = mesh.fallbackPlan.get();
    const bool hierarchyCurrent = window.streaming.terrainHierarchy && plan && plan->revision == mesh.revision;

    // Level-of-detail selection only when its scratch memory fits the CPU
    // budget.
    const std::uint64_t budget = std::min<std::uint64_t>(mesh.cpuGeometryLimitBytes, window.memory.cpuGeometryLimit);
    const std::uint64_t used = terrainGeometryCpuBytes(mesh) + window.terrainDemand.heldBytes();
    const std::uint64_t scratch = std::uint64_t(mesh.lodNodes.size()) * (hierarchyCurrent ? 16 : 8);
    const bool selectionAllowed = used <= budget && scratch <= budget - used;
    d.lodSelectionRefused = !mesh.lodNodes.empty() && !selectionAllowed;
    d.lodScratchBytes = selectionAllowed ? scratch : 0;

    // Draws are recorded for the imagery overlay while detail tiles exist.
    const bool tilesExist = !imageryTiles.current.empty() || !imageryTiles.fallback.empty();
    const bool imageryShown = imageryLayer.visible && imageryLayer.opacity > 0.0f;
    if (tilesExist && imageryShown) {
        const std::uint64_t taken = used + (selectionAllowed ? scratch : 0);
        batch.recordInto(drawnRanges, budget > taken ? budget - taken : 0);
    } else {
        drawnRanges.clear();
    }
    const bool packetsOn = window.streaming.terrainPackets;
    if (packetsOn)
        batch.usePackets(packets.resident, packetUseCounter);

    const bool culling = display.frustumCulling;
    const FrustumPlanes planes = frustumPlanes(viewProjection, display.heightScale);
    const std::shared_ptr<VisibilityIndex>& index = sceneUpload.visibilityIndex;
    const std::uint64_t lodBase = terrainVertexCount(mesh);
    const std::size_t nodeCount = mesh.lodNodes.size();
    std::vector<double> metrics;
    if (selectionAllowed && nodeCount > 0) {
        const bool roadsShown = roadLayer.visible && roadLayer.opacity > 0.0f;
        const bool buildingsShown = buildingLayer.visible && buildingLayer.opacity > 0.0f;
        metrics = projectedNodeErrors(mesh, viewProjection, display.heightScale, pixels, roadsShown, buildingsShown);
    }
    const float threshold = display.lodThreshold;
    const auto factorOf = [&](std::size_t node) {
        return display.levelOfDetail && node < metrics.size() ? lodBlendFactor(threshold, metrics[node]) : 0.0f;
    };
    const auto outside = [&](std::size_t node) {
        return culling && !frustumIntersectsBox(planes, nodeBounds(mesh.lodNodes[node]));
    };

    // The node visit. `note` set: a dry run that draws nothing and hands
    // every range it would draw to `note` instead.
    const std::function<void(std::size_t, const std::function<void(std::uint64_t, std::uint64_t)>*)> visit =
        [&](std::size_t at, const std::function<void(std::uint64_t, std::uint64_t)>* note) {
            const TerrainLodNode& node = mesh.lodNodes[at];
            if (outside(at)) {
                if (!note)
                    d.culledVertices += node.vertexCount;
                return;
            }
            const float factor = factorOf(at);
            if (factor >= 1.0f && node.coarseCount > 0) {
                if (note) {
                    (*note)(lodBase + node.coarseFirst, node.coarseCount);
                    return;
                }
                ++d.coarseNodes;
                if (node.hasChildren)
                    ++d.coarseInteriorNodes;
                batch.draw(lodBase + node.coarseFirst, node.coarseCount, 0.0f);
                return;
            }
            if (factor > 0.0f && factor < 1.0f && node.morphCount > 0) {
                if (note) {
                    (*note)(lodBase + node.morphFirst, node.morphCount);
                    return;
                }
                ++d.blendedNodes;
                batch.draw(lodBase + node.morphFirst, node.morphCount, factor);
                return;
            }
            if (node.hasChildren) {
                for (std::int32_t child : node.children) {
                    if (child >= 0 && std::size_t(child) < nodeCount)
                        visit(std::size_t(child), note);
                }
                return;
            }
            if (note)
                (*note)(node.firstVertex, node.vertexCount);
            else
                batch.draw(node.firstVertex, node.vertexCount, 0.0f);
        };
    // The roots in list order, or every node without children.
    const auto forEachRoot = [&](const std::function<void(std::size_t)>& action) {
        if (!mesh.lodIndices.empty()) {
            for (std::uint32_t root : mesh.lodIndices) {
                if (root < nodeCount)
                    action(root);
            }
        } else {
            for (std::size_t i = 0; i < nodeCount; ++i) {
                if (!mesh.lodNodes[i].hasChildren)
                    action(i);
            }
        }
    };

    std::uint64_t patches = 0;
    std::uint64_t chunkedPatches = 0;
    if (hierarchyCurrent && (resident || chunksUsable)) {
        // Subtree vertex totals: a patch's node holds the patch, a node
        // without a patch what its children hold.
        std::vector<std::uint64_t> totals;
        std::vector<std::uint8_t> drawnByPrePass;
        if (selectionAllowed && nodeCount > 0) {
            totals.assign(nodeCount, 0);
            for (const TerrainFallbackEntry& patch : plan->entries) {
                if (patch.node >= 0 && std::size_t(patch.node) < nodeCount)
                    totals[std::size_t(patch.node)] = patch.count;
            }
            for (std::size_t i = 0; i < nodeCount; ++i) {
                if (totals[i] != 0)
                    continue;
                for (std::int32_t child : mesh.lodNodes[i].children) {
                    if (child >= 0 && std::size_t(child) < nodeCount)
                        totals[i] += totals[std::size_t(child)];
                }
            }
            // Pre-pass: nodes whose coarse or blend range lies in resident
            // packets are drawn at once with their whole subtree.
            drawnByPrePass.assign(nodeCount, 0);
            const auto markSubtree = [&](std::size_t top) {
                std::vector<std::size_t> stack{top};
                while (!stack.empty()) {
                    const std::size_t at = stack.back();
                    stack.pop_back();
                    if (drawnByPrePass[at])
                        continue;
                    drawnByPrePass[at] = 1;
                    for (std::int32_t child : mesh.lodNodes[at].children) {
                        if (child >= 0 && std::size_t(child) < nodeCount)
                            stack.push_back(std::size_t(child));
                    }
                }
            };
            const std::function<void(std::size_t)> prePass = [&](std::size_t at) {
                const TerrainLodNode& node = mesh.lodNodes[at];
                if (outside(at)) {
                    d.culledVertices += node.vertexCount;
                    return;
                }
                const float factor = factorOf(at);
                if (factor > 0.0f && totals[at] == node.vertexCount && packetsOn) {
                    const bool coarse = factor >= 1.0f;
                    const std::uint64_t first = lodBase + (coarse ? node.coarseFirst : node.morphFirst);
                    const std::uint64_t count = coarse ? node.coarseCount : node.morphCount;
                    if (batch.resident(first, count)) {
                        ++(coarse ? d.coarseNodes : d.blendedNodes);
                        if (coarse && node.hasChildren)
                            ++d.coarseInteriorNodes;
                        batch.draw(first, count, coarse ? 0.0f : factor);
                        markSubtree(at);
                        return;
                    }
                }
                for (std::int32_t child : node.children) {
                    if (child >= 0 && std::size_t(child) < nodeCount)
                        prePass(std::size_t(child));
                }
            };
            forEachRoot(prePass);
        }

        const std::uint64_t chunkVertices = terrainChunks.totalBytes / vertexBytes;
        const std::uint64_t chunkCapacity = terrainChunks.chunkBytes / vertexBytes;
        const bool chunksOn = window.streaming.terrainChunks && chunksUsable && chunkCapacity > 0;
        // A patch at full detail: from the chunks when they hold it, else
        // from the mesh buffer.
        const auto fullDetail = [&](const TerrainFallbackEntry& patch, std::uint64_t running) {
            const std::uint64_t first = patch.first + (patch.coarse ? lodBase : 0);
            if (chunksOn) {
                batch.setMorph(0.0f);
                if (running < chunkVertices && patch.count <= chunkVertices - running) {
                    std::uint64_t position = running;
                    std::uint64_t left = patch.count;
                    while (left > 0) {
                        const std::size_t chunk = std::size_t(position / chunkCapacity);
                        if (chunk >= terrainChunks.chunks.size()
                            || terrainChunks.chunks[chunk].buffer == VK_NULL_HANDLE)
                            break;
                        const std::uint64_t inside = position % chunkCapacity;
                        const std::uint64_t piece = std::min(left, chunkCapacity - inside);
                        batch.drawFrom(terrainChunks.chunks[chunk].buffer, inside, first + (position - running),
                                       piece);
                        position += piece;
                        left -= piece;
                    }
                    batch.drawnVertices += patch.count;
                    ++chunkedPatches;
                    return;
                }
            }
            // Without the mesh buffer only the chunks hold full detail.
            if (!resident)
                return;
            batch.setMorph(0.0f);
            batch.draw(first, patch.count, 0.0f);
        };

        const std::function<void(std::uint64_t, std::uint64_t)> noteNothing;
        std::uint64_t running = 0;
        for (const TerrainFallbackEntry& patch : plan->entries) {
            ++patches;
            const std::uint64_t patchStart = running;
            running += patch.count;
            const bool hasNode = patch.node >= 0 && std::size_t(patch.node) < nodeCount;
            if (!selectionAllowed) {
                fullDetail(patch, patchStart);
                continue;
            }
            if (hasNode && drawnByPrePass[std::size_t(patch.node)])
                continue;
            if (!hasNode) {
                const std::uint64_t first = patch.first + (patch.coarse ? lodBase : 0);
                if (packetsOn && batch.resident(first, patch.count))
                    batch.draw(first, patch.count, 0.0f);
                else
                    fullDetail(patch, patchStart);
                continue;
            }
            bool anything = false;
            bool allResident = packetsOn;
            const std::function<void(std::uint64_t, std::uint64_t)> note = [&](std::uint64_t first,
                                                                               std::uint64_t count) {
                if (count == 0)
                    return;
                anything = true;
                if (allResident && !batch.resident(first, count))
                    allResident = false;
            };
            visit(std::size_t(patch.node), &note);
            if (!anything)
                continue;
            if (allResident)
                visit(std::size_t(patch.node), nullptr);
            else
                fullDetail(patch, patchStart);
        }
    } else if (resident) {
        if (mesh.lodNodes.empty() || !selectionAllowed) {
            if (!index || index->terrainChunks.empty()) {
                for (std::uint64_t first = 0; first < terrainCount; first += terrainStepVertices)
                    batch.draw(first, std::min<std::uint64_t>(terrainStepVertices, terrainCount - first), 0.0f);
            } else {
                for (const VertexRangeBounds& group : index->terrainChunks) {
                    if (culling && !frustumIntersectsBox(planes, group)) {
                        d.culledVertices += group.count;
                        continue;
                    }
                    batch.draw(group.first, group.count, 0.0f);
                }
            }
        } else {
            forEachRoot([&](std::size_t root) { visit(root, nullptr); });
        }
    } else if (chunksUsable) {
        // The retired mesh buffer gave way to the chunks: full detail.
        std::uint64_t position = 0;
        for (const GeometryChunk& chunk : terrainChunks.chunks) {
            const std::uint64_t count = chunk.sizeBytes / vertexBytes;
            if (chunk.buffer == VK_NULL_HANDLE || count == 0)
                continue;
            // Not in the mesh's numbering: nothing for the overlay to cull by.
            batch.drawFrom(chunk.buffer, 0, position, count, false);
            batch.drawnVertices += count;
            position += count;
        }
        batch.restoreBase();
    }
    batch.restoreBase();
    d.terrainPatches += patches;
    d.chunkedPatchDraws += chunkedPatches;
    d.packetDraws += batch.packetDraws;
    d.drawnRangesLimited = batch.limited();
    d.drawnRangeCount = drawnRanges.size();
    d.drawnRangeCapacityBytes = std::uint64_t(drawnRanges.capacity()) * sizeof(DrawnTerrainRange);
    std::uint64_t drawn = batch.drawnVertices;

    // Detail imagery tiles over what was drawn.
    if (batch.recording() && !imageryRect.isEmpty())
        drawImageryOverlays(*this, commands, block, batch.base());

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
    // Ranges outside the view, by their boxes in the visibility index.
    if (culling && index && index->featureBounds.size() == mesh.featureRanges.size()) {
        input.culling = true;
        input.outside = [&planes, &index](std::size_t range) {
            return !frustumIntersectsBox(planes, index->featureBounds[range]);
        };
    }
    uvPlane = terrainUvPlane(mesh);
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
    context.roofPlane = {float(uvPlane.a), float(uvPlane.b), float(uvPlane.c),
                         float(uvPlane.d), float(uvPlane.e), float(uvPlane.f)};
    context.roofImagery = uvPlane.valid;
    context.roadStart = input.roadStart;
    context.vectorChunks = vectorChunked ? &vectorChunks : nullptr;
    for (const std::uint64_t selected : window.selectedIndices()) {
        if (selected < mesh.featureRanges.size())
            context.highlighted.emplace_back(mesh.featureRanges[selected].firstVertex,
                                             mesh.featureRanges[selected].vertexCount);
    }
    // The overlay passes may have left another buffer at binding 0.
    if (!vectorChunked) {
        const VkDeviceSize meshOffset = 0;
        f->vkCmdBindVertexBuffers(commands, 0, 1, &sceneUpload.meshBuffer, &meshOffset);
    }
    for (const VectorRun& run : runs)
        drawSceneRange(context, run.first, run.count, run.colour);
}

} // namespace Vantrel3D
