#pragma once

#include "vantrel.viewer3d_export.h"

#include <QColor>

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class QVulkanDeviceFunctions;

namespace Vantrel3D {

struct ChunkedGeometryUpload;
struct TerrainMesh;
class TerrainRenderer;

// The Camera push block of the terrain shaders (128 bytes, vertex and
// fragment stages).
struct TerrainPushBlock {
    float mvp[16];
    float options[4];
    float style[4];
    float detailWindow[4];
    float detailOptions[4];
};
static_assert(sizeof(TerrainPushBlock) == 128);

// What the draws of scene ranges share within one render pass. Ranges are
// numbered as the mesh numbers its vertices.
struct SceneRangeContext {
    const TerrainMesh* mesh = nullptr;
    TerrainRenderer* renderer = nullptr;
    TerrainPushBlock* block = nullptr;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    // The terrain texture plane u = a x + b z + c, v = d x + e z + f that
    // roofs take the orthophoto through, and whether it is valid.
    std::array<float, 6> roofPlane{};
    bool roofImagery = false;
    // Highlighted (selected) vertex ranges, (first, count) in order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> highlighted;
    // The first road vertex: roads up to the buildings, which follow them.
    std::uint64_t roadStart = 0;
    // Road and building chunks the ranges are drawn from, their first vertex
    // being the first road vertex; null: the buffer bound at binding 0 holds
    // the whole mesh.
    const ChunkedGeometryUpload* vectorChunks = nullptr;
};

// Draws [first, first + count) of the chunks (vertex numbers counted from
// the first chunk's start): split at chunk ends, each piece from its chunk's
// buffer bound at binding 0. Nothing is drawn unless the chunks are complete
// and hold the range. Returns the number of draws.
VANTREL_VIEWER3D_EXPORT std::uint64_t drawChunkedVertices(QVulkanDeviceFunctions* functions, VkCommandBuffer commands,
                                                          const ChunkedGeometryUpload& chunks, std::uint64_t first,
                                                          std::uint64_t count);

// A road or building range of the scene mesh with the building or (for
// roads) terrain display colour and opacity, the feature colour instead when
// valid, the roof plane, the
// facade parameters and the highlighted sub-ranges. A count of 0 or an
// opacity of 0 draws nothing.
VANTREL_VIEWER3D_EXPORT void drawSceneRange(SceneRangeContext& context, std::uint64_t first, std::uint64_t count,
                                            const QColor& featureColour = QColor());

// One range from the bound mesh buffer, or split across the vector chunks;
// every draw counts in the viewport's frame figures.
VANTREL_VIEWER3D_EXPORT void drawVertexRange(SceneRangeContext& context, std::uint64_t first, std::uint64_t count);

} // namespace Vantrel3D
