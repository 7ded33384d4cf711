#include "viewer3d/viewport/SceneRangeDraw.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/BuildingShadowMath.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QImage>
#include <QVulkanDeviceFunctions>

#include <algorithm>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t sceneRangeVertexBytes = 72;

void pushSceneBlock(SceneRangeContext& context)
{
    TerrainRenderer& renderer = *context.renderer;
    renderer.deviceFunctions->vkCmdPushConstants(context.commands, renderer.pipelines.pipelineLayout,
                                                 VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                                 sizeof(TerrainPushBlock), context.block);
}

} // namespace

std::uint64_t drawChunkedVertices(QVulkanDeviceFunctions* functions, VkCommandBuffer commands,
                                  const ChunkedGeometryUpload& chunks, std::uint64_t first, std::uint64_t count)
{
    const std::uint64_t total = chunks.totalBytes / sceneRangeVertexBytes;
    const std::uint64_t capacity = chunks.chunkBytes / sceneRangeVertexBytes;
    if (count == 0 || !chunks.complete() || chunks.failed || capacity == 0 || first > total || count > total - first)
        return 0;
    const VkDeviceSize zero = 0;
    std::uint64_t draws = 0;
    while (count > 0) {
        const std::size_t index = std::size_t(first / capacity);
        if (index >= chunks.chunks.size() || chunks.chunks[index].buffer == VK_NULL_HANDLE)
            break;
        const std::uint64_t inside = first % capacity;
        const std::uint64_t piece = std::min(count, capacity - inside);
        functions->vkCmdBindVertexBuffers(commands, 0, 1, &chunks.chunks[index].buffer, &zero);
        functions->vkCmdDraw(commands, std::uint32_t(piece), 1, std::uint32_t(inside), 0);
        ++draws;
        first += piece;
        count -= piece;
    }
    return draws;
}

void drawVertexRange(SceneRangeContext& context, std::uint64_t first, std::uint64_t count)
{
    if (count == 0)
        return;
    TerrainRenderer& renderer = *context.renderer;
    ViewportDiagnostics& d = renderer.viewport->diagnostics;
    if (!context.vectorChunks) {
        renderer.deviceFunctions->vkCmdDraw(context.commands, std::uint32_t(count), 1, std::uint32_t(first), 0);
        ++d.frameDrawCalls;
        d.frameDrawnVertices += count;
        return;
    }
    if (first < context.roadStart)
        return;
    const std::uint64_t draws = drawChunkedVertices(renderer.deviceFunctions, context.commands, *context.vectorChunks,
                                                    first - context.roadStart, count);
    d.frameDrawCalls += draws;
    if (draws != 0)
        d.frameDrawnVertices += count;
}

void drawSceneRange(SceneRangeContext& context, std::uint64_t first, std::uint64_t count, const QColor& featureColour)
{
    if (count == 0)
        return;
    const TerrainMesh& mesh = *context.mesh;
    VulkanViewport& window = *context.renderer->viewport;
    TerrainPushBlock& block = *context.block;
    const std::uint64_t firstBuilding = context.roadStart + mesh.roadVertexCount;
    const bool building = first >= firstBuilding;
    // Roads are drawn as part of the terrain surface.
    const LayerAppearance& appearance =
        window.display.layers[std::size_t(building ? DisplayLayer::Buildings : DisplayLayer::Terrain)];

    // Installing a scene resets the layer colours to Qt::color0, which keeps
    // the colours the scene's vertices carry.
    const bool layerColour = appearance.colour.isValid() && appearance.colour != QColor(Qt::color0);
    const QColor colour = featureColour.isValid() ? featureColour : layerColour ? appearance.colour : QColor();
    block.style[0] = colour.isValid() ? float(colour.redF()) : -1.0f;
    block.style[1] = colour.isValid() ? float(colour.greenF()) : 0.0f;
    block.style[2] = colour.isValid() ? float(colour.blueF()) : 0.0f;
    block.style[3] = appearance.opacity;

    std::copy(context.roofPlane.begin(), context.roofPlane.begin() + 4, block.detailWindow);
    block.detailOptions[0] = context.roofPlane[4];
    block.detailOptions[1] = context.roofPlane[5];
    const bool hasFacade = !window.property("vantrel.buildingFacade").value<QImage>().isNull();
    block.detailOptions[2] = facadeMode(building, hasFacade, context.roofImagery);
    const double unitsPerMetre = mesh.reference ? mesh.reference->renderScale : 0.0;
    block.detailOptions[3] =
        facadeScale(unitsPerMetre, double(window.property("vantrel.buildingFacadeMetres").toFloat()));

    if (!(appearance.opacity > 0.0f))
        return;
    pushSceneBlock(context);
    for (const SceneRangePiece& piece : sceneRangePieces(first, count, context.highlighted)) {
        if (piece.highlighted) {
            block.options[2] = 1.0f;
            pushSceneBlock(context);
        }
        drawVertexRange(context, piece.first, piece.count);
        if (piece.highlighted) {
            block.options[2] = 0.0f;
            pushSceneBlock(context);
        }
    }
}

} // namespace Vantrel3D
