#include "viewer3d/viewport/ChunkedGeometryUpload.h"

#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/DemandableVertexRelease.h"
#include "viewer3d/scene/VectorSourceCurrent.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t chunkVertexBytes = sizeof(TerrainVertex);
constexpr std::uint64_t chunkTriangleBytes = 3 * chunkVertexBytes;
// 155344 triangles are the most whole triangles under 32 MiB.
constexpr std::uint64_t chunkTriangleLimit = 155344;

QVulkanDeviceFunctions* chunkDeviceFunctions(QVulkanWindow& window)
{
    return window.vulkanInstance()->deviceFunctions(window.device());
}

void destroyChunk(QVulkanWindow& window, const GeometryChunk& chunk, bool mapped)
{
    destroyHostBuffer(window, chunk.buffer, chunk.memory, mapped);
}

// Makes, allocates, binds and maps one chunk of `size` payload bytes. Empty
// chunk with `deferred` set when it would not fit `availableBytes`; empty
// chunk without it when a Vulkan call failed.
GeometryChunk createChunk(QVulkanWindow& window, std::uint64_t size, std::uint64_t availableBytes, void*& mapped,
                          bool& deferred)
{
    deferred = false;
    GeometryChunk chunk;
    chunk.sizeBytes = size;
    VkMemoryRequirements needs{};
    chunk.buffer = createVertexBuffer(window, size, needs);
    if (chunk.buffer == VK_NULL_HANDLE)
        return GeometryChunk{};
    if (needs.size > availableBytes) {
        destroyHostBuffer(window, chunk.buffer, VK_NULL_HANDLE, false);
        deferred = true;
        return GeometryChunk{};
    }
    chunk.memory = bindHostCoherentMemory(window, chunk.buffer, needs);
    if (chunk.memory == VK_NULL_HANDLE
        || chunkDeviceFunctions(window)->vkMapMemory(window.device(), chunk.memory, 0, size, 0, &mapped)
            != VK_SUCCESS) {
        mapped = nullptr;
        destroyChunk(window, chunk, false);
        return GeometryChunk{};
    }
    chunk.bytes = needs.size;
    return chunk;
}

const unsigned char* vertexBytes(const std::vector<TerrainVertex>& vertices)
{
    return reinterpret_cast<const unsigned char*>(vertices.data());
}

// Shared by the wrappers: what failed goes into the state, never further.
template <typename Run>
std::uint64_t guardedChunkUpload(ChunkedGeometryUpload& state, Run&& run)
{
    if (state.failed)
        return 0;
    try {
        const std::uint64_t allocated = run();
        if (state.failed)
            state.errorText = QStringLiteral("Cannot allocate geometry buffer.");
        return allocated;
    } catch (const std::exception& error) {
        state.errorText = QString::fromUtf8(error.what());
    } catch (...) {
        state.errorText = QStringLiteral("Unexpected geometry upload failure.");
    }
    state.failed = true;
    return 0;
}

} // namespace

std::uint64_t geometryChunkCapacity(std::uint64_t chunkVertexLimit)
{
    return std::clamp<std::uint64_t>(chunkVertexLimit / 3, 1, chunkTriangleLimit) * chunkTriangleBytes;
}

VkBuffer createVertexBuffer(QVulkanWindow& window, std::uint64_t size, VkMemoryRequirements& needs)
{
    QVulkanDeviceFunctions* f = chunkDeviceFunctions(window);
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (f->vkCreateBuffer(window.device(), &info, nullptr, &buffer) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    f->vkGetBufferMemoryRequirements(window.device(), buffer, &needs);
    return buffer;
}

VkDeviceMemory bindHostCoherentMemory(QVulkanWindow& window, VkBuffer buffer, const VkMemoryRequirements& needs)
{
    const int type = hostCoherentMemoryType(window, needs.memoryTypeBits);
    if (type < 0)
        return VK_NULL_HANDLE;
    QVulkanDeviceFunctions* f = chunkDeviceFunctions(window);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = static_cast<std::uint32_t>(type);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (f->vkAllocateMemory(window.device(), &allocation, nullptr, &memory) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    if (f->vkBindBufferMemory(window.device(), buffer, memory, 0) != VK_SUCCESS) {
        f->vkFreeMemory(window.device(), memory, nullptr);
        return VK_NULL_HANDLE;
    }
    return memory;
}

void destroyHostBuffer(QVulkanWindow& window, VkBuffer buffer, VkDeviceMemory memory, bool mapped)
{
    QVulkanDeviceFunctions* f = chunkDeviceFunctions(window);
    if (mapped && memory != VK_NULL_HANDLE)
        f->vkUnmapMemory(window.device(), memory);
    if (buffer != VK_NULL_HANDLE)
        f->vkDestroyBuffer(window.device(), buffer, nullptr);
    if (memory != VK_NULL_HANDLE)
        f->vkFreeMemory(window.device(), memory, nullptr);
}

int hostCoherentMemoryType(QVulkanWindow& window, std::uint32_t typeBits)
{
    return memoryTypeWith(window, typeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

int memoryTypeWith(QVulkanWindow& window, std::uint32_t typeBits, VkMemoryPropertyFlags wanted)
{
    VkPhysicalDeviceMemoryProperties properties{};
    window.vulkanInstance()->functions()->vkGetPhysicalDeviceMemoryProperties(window.physicalDevice(), &properties);
    for (std::uint32_t i = 0; i < properties.memoryTypeCount && i < 32; ++i) {
        if ((typeBits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

std::uint64_t uploadChunked(ChunkedGeometryUpload& state, QVulkanWindow& window, std::uint64_t totalBytes,
                            std::uint64_t availableBytes, std::uint64_t chunkVertexLimit,
                            const GeometryUploadSource& source, FrameUploadBudget* budget, bool trianglesOnly)
{
    if (state.started() && totalBytes != state.totalBytes)
        throw std::invalid_argument("Geometry size changed during upload; clear before replacing the source.");
    if (totalBytes % (trianglesOnly ? chunkTriangleBytes : chunkVertexBytes) != 0)
        throw std::invalid_argument("Geometry payload must contain complete triangles.");
    state.failed = false;
    if (totalBytes == 0 || state.complete())
        return 0;
    if (budget && budget->usedBytes >= budget->limitBytes) {
        ++budget->deferrals;
        return 0;
    }
    if (!state.started()) {
        state.totalBytes = totalBytes;
        state.chunkBytes = geometryChunkCapacity(chunkVertexLimit);
    }

    std::uint64_t allocated = 0;
    bool createdHere = false;
    if (!state.mapped) {
        const std::uint64_t size = std::min(state.totalBytes - state.copiedBytes, state.chunkBytes);
        if (size > availableBytes) {
            if (budget)
                ++budget->deferrals;
            return 0;
        }
        bool deferred = false;
        void* mapped = nullptr;
        const GeometryChunk chunk = createChunk(window, size, availableBytes, mapped, deferred);
        if (deferred) {
            if (budget)
                ++budget->deferrals;
            return 0;
        }
        if (chunk.buffer == VK_NULL_HANDLE) {
            state.failed = true;
            return 0;
        }
        state.chunks.push_back(chunk);
        state.mapped = mapped;
        if (state.firstBuffer == VK_NULL_HANDLE)
            state.firstBuffer = chunk.buffer;
        state.allocatedBytes += chunk.bytes;
        allocated = chunk.bytes;
        createdHere = true;
    }

    const GeometryChunk& last = state.chunks.back();
    const std::uint64_t offset = state.copiedBytes % state.chunkBytes;
    std::uint64_t length = std::min(last.sizeBytes - offset, geometryChunkStepBytes);
    if (budget)
        length = budget->consume(length);
    try {
        if (length > 0)
            source(state.copiedBytes, length, static_cast<unsigned char*>(state.mapped) + offset);
    } catch (...) {
        if (createdHere) {
            destroyChunk(window, last, true);
            state.allocatedBytes -= last.bytes;
            state.chunks.pop_back();
            state.mapped = nullptr;
            state.firstBuffer = state.chunks.empty() ? VK_NULL_HANDLE : state.chunks.front().buffer;
        }
        state.failed = true;
        throw;
    }
    state.copiedBytes += length;
    if (offset + length == last.sizeBytes) {
        chunkDeviceFunctions(window)->vkUnmapMemory(window.device(), last.memory);
        state.mapped = nullptr;
    }
    return allocated;
}

std::uint64_t uploadTerrainChunks(ChunkedGeometryUpload& state, QVulkanWindow& window, const TerrainMesh& mesh,
                                  std::uint64_t availableBytes, std::uint64_t chunkVertexLimit,
                                  FrameUploadBudget* budget)
{
    return guardedChunkUpload(state, [&] {
        const TerrainFallbackPlan* plan = mesh.fallbackPlan.get();
        const std::uint64_t total =
            plan && plan->revision == mesh.revision ? plan->coveredVertices * chunkVertexBytes : 0;
        const GeometryUploadSource source = [&mesh](std::uint64_t offset, std::uint64_t length,
                                                    unsigned char* destination) {
            copyFallbackRange(mesh, destination, offset, length);
        };
        return uploadChunked(state, window, total, availableBytes, chunkVertexLimit, source, budget, true);
    });
}

std::uint64_t uploadRoadBuildingChunks(ChunkedGeometryUpload& state, QVulkanWindow& window, const TerrainMesh& mesh,
                                       std::uint64_t availableBytes, std::uint64_t chunkVertexLimit,
                                       FrameUploadBudget* budget)
{
    return guardedChunkUpload(state, [&] {
        const std::uint64_t vectorVertices = std::uint64_t(mesh.roadVertexCount) + mesh.buildingVertexCount;
        const std::uint64_t total = vectorSourceAvailable(mesh) ? vectorVertices * chunkVertexBytes : 0;
        const GeometryUploadSource source = [&mesh, total](std::uint64_t offset, std::uint64_t length,
                                                           unsigned char* destination) {
            if (offset > total || length > total - offset)
                throw std::runtime_error("Invalid vector upload source range");
            if (vectorSourceCurrent(mesh)) {
                std::memcpy(destination, vertexBytes(mesh.vectorSource->vertices) + offset, length);
                return;
            }
            const std::uint64_t start = std::uint64_t(mesh.firstVectorVertex) * chunkVertexBytes;
            if (start + offset + length > std::uint64_t(mesh.vertices.size()) * chunkVertexBytes)
                throw std::runtime_error("Invalid vector upload source range");
            std::memcpy(destination, vertexBytes(mesh.vertices) + start + offset, length);
        };
        return uploadChunked(state, window, total, availableBytes, chunkVertexLimit, source, budget, true);
    });
}

std::uint64_t uploadModelChunks(ChunkedGeometryUpload& state, QVulkanWindow& window,
                                const std::vector<TerrainVertex>& vertices, std::uint64_t firstVertex,
                                std::uint64_t vertexCount, std::uint64_t availableBytes,
                                std::uint64_t chunkVertexLimit, FrameUploadBudget* budget, bool trianglesOnly)
{
    return guardedChunkUpload(state, [&] {
        if (firstVertex > vertices.size() || vertexCount > vertices.size() - firstVertex)
            throw std::runtime_error("Invalid model upload source range");
        const std::uint64_t total = vertexCount * chunkVertexBytes;
        const unsigned char* start = vertexBytes(vertices) + firstVertex * chunkVertexBytes;
        const GeometryUploadSource source = [start](std::uint64_t offset, std::uint64_t length,
                                                    unsigned char* destination) {
            std::memcpy(destination, start + offset, length);
        };
        return uploadChunked(state, window, total, availableBytes, chunkVertexLimit, source, budget, trianglesOnly);
    });
}

void copyFallbackRange(const TerrainMesh& mesh, unsigned char* destination, std::uint64_t offset,
                       std::uint64_t length)
{
    const TerrainFallbackPlan* plan = mesh.fallbackPlan.get();
    if (!plan || plan->revision != mesh.revision || plan->coveredVertices > UINT64_MAX / chunkVertexBytes)
        throw std::runtime_error("Invalid fallback upload range");
    const std::uint64_t total = plan->coveredVertices * chunkVertexBytes;
    if (offset > total || length > total - offset)
        throw std::runtime_error("Invalid fallback upload range");
    if (length == 0)
        return;
    if (retainedSourceCurrent(mesh)) {
        std::memcpy(destination, vertexBytes(*mesh.fallbackVertices) + offset, length);
        return;
    }
    std::uint64_t rangeStart = 0;
    for (const TerrainFallbackEntry& entry : plan->entries) {
        const std::uint64_t rangeBytes = std::uint64_t(entry.count) * chunkVertexBytes;
        const std::uint64_t rangeEnd = rangeStart + rangeBytes;
        if (rangeEnd <= offset) {
            rangeStart = rangeEnd;
            continue;
        }
        const std::vector<TerrainVertex>& array = entry.coarse ? mesh.lodVertices : mesh.vertices;
        if (std::uint64_t(entry.first) + entry.count > array.size())
            throw std::runtime_error("Missing fallback source range");
        const std::uint64_t within = offset - rangeStart;
        const std::uint64_t take = std::min(rangeBytes - within, length);
        std::memcpy(destination, vertexBytes(array) + std::uint64_t(entry.first) * chunkVertexBytes + within, take);
        destination += take;
        offset += take;
        length -= take;
        rangeStart = rangeEnd;
        if (length == 0)
            return;
    }
    throw std::runtime_error("Incomplete fallback upload source");
}

void releaseChunks(ChunkedGeometryUpload& state, QVulkanWindow& window)
{
    for (std::size_t i = 0; i < state.chunks.size(); ++i)
        destroyChunk(window, state.chunks[i], state.mapped && i + 1 == state.chunks.size());
    state = ChunkedGeometryUpload{};
}

} // namespace Vantrel3D
