// Admission of a new mesh against the viewport's CPU and GPU budgets.
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/scene/DemandableVertexRelease.h"
#include "viewer3d/viewport/TextureSizing.h"
#include "viewer3d/viewport/ViewportBudgetMath.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanInstance>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace Vantrel3D {

namespace {

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Memory requirement of a vertex buffer of `bytes`, measured with a probe
// buffer that is destroyed at once; empty when the probe cannot be created.
std::optional<std::uint64_t> probeVertexBufferBytes(const QVulkanWindow& window, std::uint64_t bytes)
{
    QVulkanDeviceFunctions* functions = window.vulkanInstance()->deviceFunctions(window.device());
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = bytes;
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (functions->vkCreateBuffer(window.device(), &info, nullptr, &buffer) != VK_SUCCESS)
        return std::nullopt;
    VkMemoryRequirements needs{};
    functions->vkGetBufferMemoryRequirements(window.device(), buffer, &needs);
    functions->vkDestroyBuffer(window.device(), buffer, nullptr);
    return needs.size;
}

} // namespace

bool VulkanViewport::admitCpuGeometry(const TerrainMesh& mesh, bool copy)
{
    // Queued and collected demand work would otherwise count against the new
    // scene it is about to be dropped for.
    terrainDemand.reset();
    try {
        const std::uint64_t current = terrainGeometryCpuBytes(scene.mesh);
        const std::uint64_t candidate = &mesh == &scene.mesh ? 0 : terrainGeometryCpuBytes(mesh);
        const std::uint64_t copyBytes =
            copy ? cpuGeometryCopyBytes(mesh.vertices.size(), mesh.lodVertices.size(), terrainHierarchyCpuBytes(mesh))
                 : 0;
        const std::uint64_t demand = terrainDemand.heldBytes();
        if (!cpuGeometryFits(current, demand, candidate, copyBytes, memory.cpuGeometryLimit))
            throw std::runtime_error("CPU geometry memory limit reached. Close the current scene or load a smaller area.");
        memory.memoryMessage.clear();
        return true;
    } catch (const std::exception& error) {
        ++memory.cpuGeometryRefusals;
        memory.memoryMessage = QString::fromUtf8(error.what());
        return false;
    }
}

bool VulkanViewport::admitGeometry(const TerrainMesh& mesh)
{
    // Terrain that is not resident is queried through the clearance copy.
    if (mesh.firstVectorVertex > mesh.vertices.size() && !clearanceCurrent(mesh)) {
        memory.memoryMessage = QStringLiteral("Terrain query source unavailable. Current scene retained.");
        return false;
    }
    memory.memoryMessage.clear();
    const std::optional<std::uint64_t> vertexBytes = geometryVertexBytes(mesh.vertices.size(), mesh.lodVertices.size());
    if (!vertexBytes) {
        memory.memoryMessage = QStringLiteral("Geometry size overflow.");
        return false;
    }
    if (terrainVertexCount(mesh) == 0 && mesh.vertices.empty())
        return true;
    std::uint64_t required = 0;
    if (!estimateCompactGeometryBytes(mesh, required)) {
        const bool resident = terrainVertexCount(mesh) == mesh.vertices.size()
            && (!mesh.lodResidentCount || *mesh.lodResidentCount == mesh.lodVertices.size());
        if (!resident) {
            memory.memoryMessage = QStringLiteral(
                "Resident geometry unavailable; compact upload source required. Current scene retained.");
            return false;
        }
        required = *vertexBytes;
        if (required <= memory.geometryLimit && device() != VK_NULL_HANDLE && vulkanInstance()) {
            const std::optional<std::uint64_t> probed = probeVertexBufferBytes(*this, required);
            if (!probed) {
                memory.memoryMessage = QStringLiteral("Cannot prepare geometry buffer.");
                return false;
            }
            required = *probed;
        }
    }
    const std::uint64_t available = availableGeometryBytes(memory.imageryBytes);
    if (required <= available)
        return true;
    ++memory.geometryRefusals;
    memory.memoryMessage = QStringLiteral("Scene requires %1 MiB of geometry memory; available under category and "
                                          "combined limits is %2 MiB. Current scene retained.")
                               .arg(mebibytesText(required, 1), mebibytesText(available, 1));
    return false;
}

bool VulkanViewport::admitBaseImagery(const TerrainMesh& mesh)
{
    if (terrainVertexCount(mesh) == 0 && mesh.vertices.empty())
        return true;
    if (device() == VK_NULL_HANDLE || !vulkanInstance())
        return true;
    try {
        // The 1 x 1 placeholder of the detail texture and the scene imagery.
        const std::uint64_t required = saturatingSum(textureMemoryEstimate(*this, QSize(1, 1), true),
                                                     textureMemoryEstimate(*this, mesh.imagery.size(), true));
        if (required <= memory.imageryLimit)
            return true;
        ++memory.imageryRefusals;
        memory.memoryMessage =
            QStringLiteral("Scene imagery requires %1 MiB including upload memory; limit is %2 MiB. Current scene retained.")
                .arg(mebibytesText(required, 2), mebibytesText(memory.imageryLimit, 2));
        return false;
    } catch (const std::exception& error) {
        memory.memoryMessage = QStringLiteral("Cannot prepare scene imagery: %1. Current scene retained.")
                                   .arg(QString::fromUtf8(error.what()));
        return false;
    }
}

bool VulkanViewport::estimateCompactGeometryBytes(const TerrainMesh& mesh, std::uint64_t& bytes) const
{
    bytes = 0;
    const ViewportStreamingSwitches& on = streaming;
    if (!on.compactTerrain || !on.compactFallback || !on.terrainHierarchy || !on.terrainChunks || !on.vectorUpload)
        return false;
    if (device() == VK_NULL_HANDLE || !vulkanInstance())
        return false;
    if (!mesh.fallbackPlan || mesh.fallbackPlan->revision != mesh.revision || !vectorSourceAvailable(mesh)
        || !fallbackPlanCoversMesh(mesh))
        return false;
    constexpr std::uint64_t vertexSize = sizeof(TerrainVertex);
    const std::uint64_t terrainVertices = mesh.fallbackPlan->coveredVertices;
    const std::uint64_t vectorVertices = std::uint64_t(mesh.roadVertexCount) + mesh.buildingVertexCount;
    if (terrainVertices > UINT64_MAX / vertexSize)
        return false;
    const std::uint64_t chunkBytes = geometryChunkCapacity(memory.uploadBufferVertexCount);
    // Probes of the very chunk sizes the upload allocates, so that the
    // driver's alignment is counted too.
    std::uint64_t total = 0;
    for (const std::uint64_t amount : {terrainVertices * vertexSize, vectorVertices * vertexSize}) {
        for (std::uint64_t offset = 0; offset < amount; offset += chunkBytes) {
            const std::uint64_t size = std::min(chunkBytes, amount - offset);
            const std::optional<std::uint64_t> probed = probeVertexBufferBytes(*this, size);
            if (!probed)
                return false;
            total = saturatingSum(total, *probed);
        }
    }
    bytes = total;
    return true;
}

std::uint64_t VulkanViewport::availableGeometryBytes(std::uint64_t imageryGpuBytes) const
{
    const std::uint64_t used = saturatingSum(overlays.boundaryGpuBytes, imageryGpuBytes);
    const std::uint64_t headroom = memory.combinedGpuLimit > used ? memory.combinedGpuLimit - used : 0;
    const std::uint64_t category = std::min(headroom, memory.geometryLimit);
    const std::uint64_t modelBytes =
        saturatingSum(saturatingSum(models.placed.gpuBytes, models.analysis.gpuBytes), models.pointCloud.gpuBytes);
    return category > modelBytes ? category - modelBytes : 0;
}

std::uint64_t VulkanViewport::textureGpuLimit() const
{
    std::uint64_t used = saturatingSum(memory.geometryBytes, models.pointCloud.gpuBytes);
    used = saturatingSum(used, models.placed.gpuBytes);
    used = saturatingSum(used, models.analysis.gpuBytes);
    used = saturatingSum(used, overlays.boundaryGpuBytes);
    const std::uint64_t headroom = memory.combinedGpuLimit > used ? memory.combinedGpuLimit - used : 0;
    return std::min(headroom, memory.imageryLimit);
}

std::uint64_t VulkanViewport::textureCpuLimit() const
{
    std::uint64_t left = scene.mesh.cpuBudgetBytes;
    for (const std::uint64_t term : {terrainCpuBytes(scene.mesh), terrainDemand.heldBytes(),
                                     imageryCpuReservationBytes(), overlays.boundaryCpuBytes}) {
        if (term > left)
            return 0;
        left -= term;
    }
    return left;
}

} // namespace Vantrel3D
