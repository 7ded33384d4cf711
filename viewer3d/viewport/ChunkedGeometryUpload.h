#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/viewport/FrameUploadBudget.h"

#include <QString>
#include <QVulkanWindow>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;
struct TerrainVertex;

// One host-visible, host-coherent vertex buffer of a chunked upload.
struct GeometryChunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // The memory requirement, counted against the geometry budget.
    std::uint64_t bytes = 0;
    // Payload bytes the chunk holds once full.
    std::uint64_t sizeBytes = 0;
};

// The state of one chunked copy: whole triangles cut into chunk buffers of
// at most 32 MiB, filled a step at a time. A completed state keeps its chunks
// for drawing.
struct ChunkedGeometryUpload {
    std::vector<GeometryChunk> chunks;
    // Mapping of the last chunk while it is being filled.
    void* mapped = nullptr;
    // 0 while not started.
    std::uint64_t totalBytes = 0;
    std::uint64_t chunkBytes = 0;
    VkBuffer firstBuffer = VK_NULL_HANDLE;
    std::uint64_t allocatedBytes = 0;
    std::uint64_t copiedBytes = 0;
    QString errorText;
    bool failed = false;

    bool started() const { return totalBytes != 0; }
    bool complete() const { return totalBytes != 0 && copiedBytes == totalBytes; }
};

// Writes payload bytes [offset, offset + length) to `destination`.
using GeometryUploadSource = std::function<void(std::uint64_t offset, std::uint64_t length, unsigned char* destination)>;

// Most payload bytes one chunk step copies.
inline constexpr std::uint64_t geometryChunkStepBytes = 1024ull * 1024;

// Capacity of one chunk: T whole triangles, T = chunk vertex limit / 3
// clamped to 1..155344 (the most whole triangles under 32 MiB).
VANTREL_VIEWER3D_EXPORT std::uint64_t geometryChunkCapacity(std::uint64_t chunkVertexLimit);

// One step of a chunked upload: allocates the next chunk when none is being
// filled (only within `availableBytes`) and copies at most 1 MiB, further cut
// by `budget` when given. Returns the bytes newly allocated. Throws
// std::invalid_argument for a changed total or a payload of broken triangles;
// a throwing source undoes the chunk made in this call, sets `failed` and
// passes the exception on.
VANTREL_VIEWER3D_EXPORT std::uint64_t uploadChunked(ChunkedGeometryUpload& state, QVulkanWindow& window,
                                                    std::uint64_t totalBytes, std::uint64_t availableBytes,
                                                    std::uint64_t chunkVertexLimit, const GeometryUploadSource& source,
                                                    FrameUploadBudget* budget, bool trianglesOnly);

// The wrappers return 0 at once for a failed state and catch every failure
// into `errorText` and `failed`.
// Terrain: the mesh's fallback plan vertices.
VANTREL_VIEWER3D_EXPORT std::uint64_t uploadTerrainChunks(ChunkedGeometryUpload& state, QVulkanWindow& window,
                                                          const TerrainMesh& mesh, std::uint64_t availableBytes,
                                                          std::uint64_t chunkVertexLimit, FrameUploadBudget* budget);
// Roads and buildings: the retained vector source when current, else the
// vertex array from the terrain vertex count on.
VANTREL_VIEWER3D_EXPORT std::uint64_t uploadRoadBuildingChunks(ChunkedGeometryUpload& state, QVulkanWindow& window,
                                                               const TerrainMesh& mesh, std::uint64_t availableBytes,
                                                               std::uint64_t chunkVertexLimit,
                                                               FrameUploadBudget* budget);
// A contiguous run of `vertexCount` vertices from `firstVertex` on; point
// models pass `trianglesOnly` false, their vertex count need not be a
// multiple of 3.
VANTREL_VIEWER3D_EXPORT std::uint64_t uploadModelChunks(ChunkedGeometryUpload& state, QVulkanWindow& window,
                                                        const std::vector<TerrainVertex>& vertices,
                                                        std::uint64_t firstVertex, std::uint64_t vertexCount,
                                                        std::uint64_t availableBytes, std::uint64_t chunkVertexLimit,
                                                        FrameUploadBudget* budget, bool trianglesOnly = true);

// Copies bytes [offset, offset + length) of the mesh's fallback plan
// vertices: from the retained copy when it is the plan's, else range by range
// from the vertex arrays. Throws std::runtime_error "Invalid fallback upload
// range", "Missing fallback source range" or "Incomplete fallback upload
// source".
VANTREL_VIEWER3D_EXPORT void copyFallbackRange(const TerrainMesh& mesh, unsigned char* destination,
                                               std::uint64_t offset, std::uint64_t length);

// Unmaps, destroys and frees every chunk now and clears the state; the GPU
// must no longer use them.
VANTREL_VIEWER3D_EXPORT void releaseChunks(ChunkedGeometryUpload& state, QVulkanWindow& window);

// The first memory type allowed by `typeBits` that is host visible and host
// coherent; -1 when there is none.
VANTREL_VIEWER3D_EXPORT int hostCoherentMemoryType(QVulkanWindow& window, std::uint32_t typeBits);
// The first memory type allowed by `typeBits` whose properties include
// `wanted`; -1 when there is none.
VANTREL_VIEWER3D_EXPORT int memoryTypeWith(QVulkanWindow& window, std::uint32_t typeBits, VkMemoryPropertyFlags wanted);

// An exclusive vertex buffer of `size` bytes and its memory requirements;
// null when Vulkan refuses it.
VANTREL_VIEWER3D_EXPORT VkBuffer createVertexBuffer(QVulkanWindow& window, std::uint64_t size,
                                                    VkMemoryRequirements& needs);
// Host-visible, host-coherent memory of the requirement's size bound to the
// buffer; null when there is no such memory type or allocating or binding
// fails (the buffer stays the caller's).
VANTREL_VIEWER3D_EXPORT VkDeviceMemory bindHostCoherentMemory(QVulkanWindow& window, VkBuffer buffer,
                                                              const VkMemoryRequirements& needs);
// Unmaps (when mapped), destroys and frees what exists of a buffer.
VANTREL_VIEWER3D_EXPORT void destroyHostBuffer(QVulkanWindow& window, VkBuffer buffer, VkDeviceMemory memory,
                                               bool mapped);

} // namespace Vantrel3D
