// The scene geometry upload of the terrain renderer: the resident path (one
// mapped vertex buffer) and the compact path (chunk buffers of whole
// triangles), both a step at a time within the frame's upload budget.
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/scene/DemandableVertexRelease.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/ViewportBudgetMath.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vantrel3D {

namespace {

// Most bytes one resident step copies.
constexpr std::uint64_t residentStepBytes = 8ull * 1024 * 1024;
constexpr std::uint64_t sceneVertexBytes = sizeof(TerrainVertex);

std::uint64_t bytesLeft(std::uint64_t total, std::uint64_t used)
{
    return total > used ? total - used : 0;
}

// Bytes [offset, offset + length) of the mesh's buffer image: the vertex
// array, then the level-of-detail array.
void copyResidentImage(const TerrainMesh& mesh, unsigned char* destination, std::uint64_t offset,
                       std::uint64_t length)
{
    const std::uint64_t mainBytes = std::uint64_t(mesh.vertices.size()) * sceneVertexBytes;
    if (offset < mainBytes) {
        const std::uint64_t take = std::min(length, mainBytes - offset);
        std::memcpy(destination, reinterpret_cast<const unsigned char*>(mesh.vertices.data()) + offset, take);
        destination += take;
        offset += take;
        length -= take;
    }
    if (length > 0)
        std::memcpy(destination,
                    reinterpret_cast<const unsigned char*>(mesh.lodVertices.data()) + (offset - mainBytes), length);
}

} // namespace

FrameUploadBudget TerrainRenderer::frameBudget() const
{
    FrameUploadBudget budget;
    budget.limitBytes = frameTransferBudget;
    budget.usedBytes = frameTransferBytes;
    budget.deferrals = frameTransferDeferrals;
    return budget;
}

void TerrainRenderer::storeFrameBudget(const FrameUploadBudget& budget)
{
    frameTransferBytes = budget.usedBytes;
    frameTransferDeferrals = budget.deferrals;
}

void TerrainRenderer::publishChunkBytes()
{
    viewport->geometryUpload.terrainChunkBytes = sceneUpload.terrainChunks.allocatedBytes;
    viewport->geometryUpload.vectorChunkBytes = sceneUpload.vectorChunks.allocatedBytes;
}

void TerrainRenderer::retireGeometry(std::uint64_t bytes, std::function<void()> release)
{
    if (releaseGeometryNow) {
        release();
        return;
    }
    viewport->geometryUpload.retiredBufferBytes += bytes;
    VulkanViewport* window = viewport;
    releaseQueue.retire([window, bytes, release = std::move(release)] {
        release();
        ViewportGeometryUpload& upload = window->geometryUpload;
        upload.retiredBufferBytes -= std::min(bytes, upload.retiredBufferBytes);
        window->memory.geometryBytes -= std::min(bytes, window->memory.geometryBytes);
    });
}

void TerrainRenderer::resetSceneGeometry()
{
    VulkanViewport& window = *viewport;
    ViewportGeometryUpload& upload = window.geometryUpload;
    sceneUpload.compactUpload = false;
    releaseAllPackets();

    // Frames still in flight may read every object below: each waits in the
    // release queue for the frame slot it was released in. Their bytes stay
    // counted as retired until then.
    if (retiredTerrain.buffer != VK_NULL_HANDLE || retiredTerrain.memory != VK_NULL_HANDLE) {
        const RetiredTerrainBuffer retired = std::exchange(retiredTerrain, RetiredTerrainBuffer{});
        // Already counted as retired when it was retired.
        upload.retiredBufferBytes -= std::min(retired.bytes, upload.retiredBufferBytes);
        retireGeometry(retired.bytes, [&window, retired] {
            QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
            if (retired.buffer != VK_NULL_HANDLE)
                f->vkDestroyBuffer(window.device(), retired.buffer, nullptr);
            if (retired.memory != VK_NULL_HANDLE)
                f->vkFreeMemory(window.device(), retired.memory, nullptr);
        });
    }
    sceneUpload.geometryReady = false;
    sceneUpload.chunked = false;
    window.imagery.terrainReadiness.fill(false);
    for (ChunkedGeometryUpload* state : {&sceneUpload.terrainChunks, &sceneUpload.vectorChunks}) {
        if (!state->chunks.empty()) {
            ChunkedGeometryUpload released = std::exchange(*state, ChunkedGeometryUpload{});
            retireGeometry(released.allocatedBytes, [&window, released]() mutable { releaseChunks(released, window); });
        }
        *state = ChunkedGeometryUpload{};
    }
    publishChunkBytes();
    // Frames in flight may sample every tile set: they retire with the frame
    // slot. Terrain packet buffers join this release with their owner.
    if (releaseGeometryNow)
        imageryTiles.releaseAll();
    else
        imageryTiles.retireAll(releaseQueue.currentSlot());
    if (std::exchange(sceneImageryPending, false))
        retireTexture(orthophotoTexture);

    if (sceneUpload.mapped) {
        deviceFunctions->vkUnmapMemory(device, sceneUpload.meshMemory);
        sceneUpload.mapped = nullptr;
    }
    if (sceneUpload.meshBuffer != VK_NULL_HANDLE || sceneUpload.meshMemory != VK_NULL_HANDLE) {
        const VkBuffer buffer = std::exchange(sceneUpload.meshBuffer, VK_NULL_HANDLE);
        const VkDeviceMemory memory = std::exchange(sceneUpload.meshMemory, VK_NULL_HANDLE);
        retireGeometry(upload.meshBufferBytes, [&window, buffer, memory] {
            QVulkanDeviceFunctions* f = window.vulkanInstance()->deviceFunctions(window.device());
            if (buffer != VK_NULL_HANDLE)
                f->vkDestroyBuffer(window.device(), buffer, nullptr);
            if (memory != VK_NULL_HANDLE)
                f->vkFreeMemory(window.device(), memory, nullptr);
        });
    }
    upload.meshBufferBytes = 0;
    upload.meshBufferRetired = false;
    sceneUpload.copiedBytes = 0;
    sceneUpload.totalBytes = 0;
    sceneUpload.visibilityIndex.reset();
    window.imagery.sceneUploadInProgress = false;
    window.memory.geometryBytes = upload.retiredBufferBytes;
}

void TerrainRenderer::releaseRetiredTerrainBuffer()
{
    if (deviceFunctions) {
        if (retiredTerrain.buffer != VK_NULL_HANDLE)
            deviceFunctions->vkDestroyBuffer(device, retiredTerrain.buffer, nullptr);
        if (retiredTerrain.memory != VK_NULL_HANDLE)
            deviceFunctions->vkFreeMemory(device, retiredTerrain.memory, nullptr);
    }
    ViewportGeometryUpload& upload = viewport->geometryUpload;
    std::uint64_t& geometryBytes = viewport->memory.geometryBytes;
    geometryBytes -= std::min(retiredTerrain.bytes, geometryBytes);
    upload.retiredBufferBytes -= std::min(retiredTerrain.bytes, upload.retiredBufferBytes);
    retiredTerrain = RetiredTerrainBuffer{};
}

void TerrainRenderer::beginSceneGeometryUpload()
{
    VulkanViewport& window = *viewport;
    const TerrainMesh& mesh = window.scene.mesh;
    ViewportMemory& memory = window.memory;
    ViewportGeometryUpload& upload = window.geometryUpload;

    const std::optional<std::uint64_t> imageBytes = geometryVertexBytes(mesh.vertices.size(), mesh.lodVertices.size());
    if (!imageBytes) {
        window.diagnostics.renderError = QStringLiteral("Geometry size overflow.");
        return;
    }
    std::uint64_t estimate = 0;
    const bool compact = window.estimateCompactGeometryBytes(mesh, estimate);
    const std::uint64_t available = window.availableGeometryBytes(memory.imageryBytes);
    if (compact && estimate > available) {
        ++memory.geometryRefusals;
        window.reportSceneUploadError(QStringLiteral("Compact geometry allocation exceeds memory budget."));
        return;
    }
    if (!compact
        && (terrainVertexCount(mesh) != mesh.vertices.size()
            || (mesh.lodResidentCount && *mesh.lodResidentCount != mesh.lodVertices.size()))) {
        window.diagnostics.renderError = QStringLiteral("Resident geometry unavailable; compact upload source required.");
        return;
    }

    VkBuffer buffer = VK_NULL_HANDLE;
    VkMemoryRequirements needs{};
    if (!compact && !mesh.vertices.empty()) {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = *imageBytes;
        info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (!checkVulkanResult(deviceFunctions->vkCreateBuffer(device, &info, nullptr, &buffer), "Create mesh buffer"))
            return;
        deviceFunctions->vkGetBufferMemoryRequirements(device, buffer, &needs);
        if (needs.size > available) {
            deviceFunctions->vkDestroyBuffer(device, buffer, nullptr);
            ++memory.geometryRefusals;
            window.reportSceneUploadError(QStringLiteral("Geometry allocation exceeds memory budget."));
            return;
        }
    }

    resetSceneGeometry();
    sceneUpload.meshBuffer = buffer;
    if (upload.uploadedRevision != window.scene.revision)
        window.clearDetailImagery();
    sceneUpload.visibilityIndex = currentVisibilityIndex(mesh);

    if (!compact && mesh.vertices.empty()) {
        retireTexture(orthophotoTexture);
        if (detailTexture)
            retireTexture(*detailTexture);
        baseImagery.currentKey = BaseImageryKey{};
        sceneUpload.uploadedRevision = window.scene.revision;
        upload.uploadedRevision = window.scene.revision;
        return;
    }

    upload.uploadedBytes = 0;
    sceneUpload.uploadingRevision = window.scene.revision;
    if (compact) {
        sceneUpload.releaseCpuCopies = std::exchange(window.scene.pendingCpuCopyRelease, false);
        sceneUpload.compactUpload = true;
        sceneUpload.chunked = true;
        window.imagery.sceneUploadInProgress = true;
        if (finishingUpload)
            completeSceneGeometryUpload();
        return;
    }

    const int type = hostCoherentMemoryType(window, needs.memoryTypeBits);
    if (type < 0) {
        window.diagnostics.renderError = QStringLiteral("No host-visible coherent Vulkan memory available.");
        resetSceneGeometry();
        return;
    }
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = static_cast<std::uint32_t>(type);
    if (!checkVulkanResult(deviceFunctions->vkAllocateMemory(device, &allocation, nullptr, &sceneUpload.meshMemory),
                           "Allocate mesh")) {
        sceneUpload.meshMemory = VK_NULL_HANDLE;
        resetSceneGeometry();
        return;
    }
    ++upload.hostAllocations;
    upload.meshBufferBytes = needs.size;
    memory.geometryBytes = upload.retiredBufferBytes + needs.size;
    memory.geometryPeakBytes = std::max(memory.geometryPeakBytes, memory.geometryBytes);
    void* mapped = nullptr;
    if (!checkVulkanResult(deviceFunctions->vkBindBufferMemory(device, buffer, sceneUpload.meshMemory, 0), "Bind mesh")
        || !checkVulkanResult(deviceFunctions->vkMapMemory(device, sceneUpload.meshMemory, 0, *imageBytes, 0, &mapped),
                              "Map mesh")) {
        resetSceneGeometry();
        return;
    }
    sceneUpload.mapped = mapped;
    sceneUpload.copiedBytes = 0;
    sceneUpload.totalBytes = *imageBytes;
    window.imagery.sceneUploadInProgress = true;
    if (finishingUpload)
        completeSceneGeometryUpload();
}

void TerrainRenderer::uploadSceneGeometryStep()
{
    VulkanViewport& window = *viewport;
    const TerrainMesh& mesh = window.scene.mesh;
    ViewportMemory& memory = window.memory;
    ViewportGeometryUpload& upload = window.geometryUpload;

    if (sceneUpload.uploadingRevision != window.scene.revision) {
        ++upload.staleAborts;
        resetSceneGeometry();
        return;
    }

    if (sceneUpload.compactUpload) {
        ChunkedGeometryUpload& terrain = sceneUpload.terrainChunks;
        ChunkedGeometryUpload& vectors = sceneUpload.vectorChunks;
        const std::uint64_t available =
            bytesLeft(window.availableGeometryBytes(memory.imageryBytes), memory.geometryBytes);
        FrameUploadBudget budget = frameBudget();
        FrameUploadBudget* frame = finishingUpload ? nullptr : &budget;
        const bool hasVectors = mesh.roadVertexCount != 0 || mesh.buildingVertexCount != 0;
        const std::uint64_t before = terrain.copiedBytes + vectors.copiedBytes;
        const bool vectorStep = !terrain.failed && terrain.complete() && hasVectors;
        ChunkedGeometryUpload& state = vectorStep ? vectors : terrain;
        const std::uint64_t allocated = vectorStep
            ? uploadRoadBuildingChunks(vectors, window, mesh, available, memory.uploadBufferVertexCount, frame)
            : uploadTerrainChunks(terrain, window, mesh, available, memory.uploadBufferVertexCount, frame);
        if (frame)
            storeFrameBudget(budget);
        memory.geometryBytes += allocated;
        memory.geometryPeakBytes = std::max(memory.geometryPeakBytes, memory.geometryBytes);
        publishChunkBytes();
        if (state.failed) {
            window.reportSceneUploadError(QStringLiteral("Geometry upload failed: %1").arg(state.errorText));
            resetSceneGeometry();
            return;
        }
        ++upload.uploadSteps;
        const std::uint64_t after = terrain.copiedBytes + vectors.copiedBytes;
        upload.uploadedBytes = after;
        upload.largestStepBytes = std::max(upload.largestStepBytes, after - before);
        const bool terrainDone = terrain.complete() && !terrain.failed;
        const bool vectorsDone = !hasVectors || (vectors.complete() && !vectors.failed);
        if (terrainDone && vectorsDone) {
            sceneUpload.geometryReady = true;
            sceneUpload.compactUpload = false;
            window.imagery.terrainReadiness.fill(true);
            ++upload.completedCompactUploads;
            window.imagery.sceneUploadInProgress = false;
            // The chunks hold everything the scene draws without the CPU
            // copies now; the demand source gives the rest back.
            if (std::exchange(sceneUpload.releaseCpuCopies, false)) {
                releaseDemandableBaseVertices(window.scene.mesh);
                releaseDemandableLodVertices(window.scene.mesh);
            }
            startSceneImageryUpload();
        }
        return;
    }

    if (!sceneUpload.mapped)
        return;
    std::uint64_t length = std::min(sceneUpload.totalBytes - sceneUpload.copiedBytes, residentStepBytes);
    if (!finishingUpload) {
        FrameUploadBudget budget = frameBudget();
        length = budget.consume(length);
        storeFrameBudget(budget);
    }
    if (length > 0)
        copyResidentImage(mesh, static_cast<unsigned char*>(sceneUpload.mapped) + sceneUpload.copiedBytes,
                          sceneUpload.copiedBytes, length);
    sceneUpload.copiedBytes += length;
    ++upload.uploadSteps;
    upload.uploadedBytes = sceneUpload.copiedBytes;
    upload.largestStepBytes = std::max(upload.largestStepBytes, length);
    if (sceneUpload.copiedBytes == sceneUpload.totalBytes) {
        deviceFunctions->vkUnmapMemory(device, sceneUpload.meshMemory);
        sceneUpload.mapped = nullptr;
        window.imagery.sceneUploadInProgress = false;
        startSceneImageryUpload();
    }
}

void TerrainRenderer::completeSceneGeometryUpload()
{
    while (sceneUpload.mapped || sceneUpload.compactUpload) {
        const std::uint64_t before = viewport->geometryUpload.uploadedBytes;
        uploadSceneGeometryStep();
        if (viewport->geometryUpload.uploadedBytes == before)
            break;
    }
}

void TerrainRenderer::uploadChannel(int kind)
{
    VulkanViewport& window = *viewport;
    if (kind == 2) {
        uploadPacketChannel();
        return;
    }
    if (kind != 0 && kind != 1)
        return;
    if ((sceneUpload.meshBuffer == VK_NULL_HANDLE && !sceneUpload.geometryReady)
        || sceneUpload.uploadedRevision != window.scene.revision)
        return;
    const ViewportStreamingSwitches& on = window.streaming;
    if (kind == 0 ? !on.vectorUpload : !(on.terrainHierarchy && on.terrainChunks))
        return;
    ViewportMemory& memory = window.memory;
    const std::uint64_t available =
        bytesLeft(window.availableGeometryBytes(memory.imageryBytes), memory.geometryBytes);
    FrameUploadBudget budget = frameBudget();
    ChunkedGeometryUpload& state = kind == 0 ? sceneUpload.vectorChunks : sceneUpload.terrainChunks;
    const std::uint64_t allocated = kind == 0
        ? uploadRoadBuildingChunks(state, window, window.scene.mesh, available, memory.uploadBufferVertexCount, &budget)
        : uploadTerrainChunks(state, window, window.scene.mesh, available, memory.uploadBufferVertexCount, &budget);
    storeFrameBudget(budget);
    memory.geometryBytes += allocated;
    memory.geometryPeakBytes = std::max(memory.geometryPeakBytes, memory.geometryBytes);
    publishChunkBytes();
    if (state.failed) {
        const QString text = kind == 0 ? QStringLiteral("Road/building upload failed: %1")
                                       : QStringLiteral("Terrain upload failed: %1");
        window.reportSceneUploadError(text.arg(state.errorText));
    } else if (state.started() && !state.complete()) {
        window.requestUpdate();
    }
}

bool TerrainRenderer::runSceneUpload()
{
    VulkanViewport& window = *viewport;
    auto geometryRunning = [this] { return sceneUpload.mapped != nullptr || sceneUpload.compactUpload; };
    // Once the geometry is complete the same steps stage the scene imagery.
    if (sceneUpload.uploadedRevision != window.scene.revision) {
        if (geometryRunning())
            uploadSceneGeometryStep();
        else if (window.imagery.sceneUploadInProgress)
            uploadSceneImageryStep();
    }
    if (window.diagnostics.renderError.isEmpty() && uploadWorkPending())
        beginSceneGeometryUpload();
    for (int step = 0; step < 8 && frameTransferBytes < frameTransferBudget; ++step) {
        if (geometryRunning())
            uploadSceneGeometryStep();
        else if (window.imagery.sceneUploadInProgress)
            uploadSceneImageryStep();
        else
            break;
    }
    if (geometryRunning() || sceneUploadActive()) {
        presentUploadFrame();
        return true;
    }
    return false;
}

} // namespace Vantrel3D
