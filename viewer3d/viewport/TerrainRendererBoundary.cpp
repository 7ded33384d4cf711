// The topology boundary overlay in a frame: checks against the shared CPU,
// GPU and transfer budgets, one host-coherent instance buffer per frame
// slot, filled only when the instances changed, and one screen-space quad
// per visible edge.
#include "viewer3d/viewport/BoundaryOverlayDeferral.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"
#include "viewer3d/viewport/ScreenPolyline.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/TopologyBoundaryOverlay.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>

#include <stdexcept>

namespace Vantrel3D {

namespace {

std::uint64_t boundaryAdd(std::uint64_t a, std::uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Frees the batch's Vulkan objects; the frame slot it belongs to has come
// back, so no submitted frame reads them.
void releaseBoundaryBatch(TerrainRenderer& renderer, BoundaryBatch& batch)
{
    if (batch.buffer == VK_NULL_HANDLE && batch.memory == VK_NULL_HANDLE)
        return;
    QVulkanDeviceFunctions* f = renderer.deviceFunctions;
    if (batch.mapped)
        f->vkUnmapMemory(renderer.device, batch.memory);
    if (batch.buffer != VK_NULL_HANDLE)
        f->vkDestroyBuffer(renderer.device, batch.buffer, nullptr);
    if (batch.memory != VK_NULL_HANDLE)
        f->vkFreeMemory(renderer.device, batch.memory, nullptr);
    batch = BoundaryBatch{};
    ++renderer.viewport->overlays.boundaryBufferReleases;
}

// Makes sure the batch has a mapped buffer of at least `size` bytes within
// `freeRoom`; what it partly created is destroyed before it throws.
void ensureBoundaryBuffer(TerrainRenderer& renderer, BoundaryBatch& batch, std::uint64_t freeRoom, std::uint64_t size)
{
    if (size < 1 || size > boundaryBufferByteLimit)
        throw std::runtime_error("Invalid boundary buffer size");
    if (batch.mapped) {
        if (size > batch.gpuBytes)
            throw std::runtime_error("Boundary buffer growth was not released");
        if (batch.gpuBytes > freeRoom)
            throw BoundaryBudgetDeferred();
        batch.size = size;
        return;
    }
    QVulkanDeviceFunctions* f = renderer.deviceFunctions;
    const VkDevice device = renderer.device;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    const auto discard = [&] {
        if (buffer != VK_NULL_HANDLE)
            f->vkDestroyBuffer(device, buffer, nullptr);
        if (memory != VK_NULL_HANDLE)
            f->vkFreeMemory(device, memory, nullptr);
    };
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (f->vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS)
        throw std::runtime_error("Cannot allocate boundary instance buffer");
    VkMemoryRequirements needs{};
    f->vkGetBufferMemoryRequirements(device, buffer, &needs);
    if (needs.size > freeRoom) {
        discard();
        throw BoundaryBudgetDeferred();
    }
    const int type = hostCoherentMemoryType(*renderer.viewport, needs.memoryTypeBits);
    if (type < 0) {
        discard();
        throw std::runtime_error("Host-coherent memory unavailable for boundary overlay");
    }
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = static_cast<std::uint32_t>(type);
    void* mapped = nullptr;
    if (f->vkAllocateMemory(device, &allocation, nullptr, &memory) != VK_SUCCESS
        || f->vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS
        || f->vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
        discard();
        throw std::runtime_error("Cannot allocate boundary instance buffer");
    }
    batch = BoundaryBatch{};
    batch.buffer = buffer;
    batch.memory = memory;
    batch.mapped = mapped;
    batch.gpuBytes = needs.size;
    batch.size = size;
    ++renderer.viewport->overlays.boundaryBufferCreations;
}

} // namespace

void TerrainRenderer::drawBoundaryOverlay(VkCommandBuffer commands, int slot)
{
    VulkanViewport& window = *viewport;
    ViewportOverlays& overlays = window.overlays;
    overlays.boundaryDrawn = false;
    overlays.boundaryDrawnInstances = 0;
    overlays.boundaryFrameBytes = 0;
    // 1.
    if (!topologyBoundaryOverlayCurrent(window))
        return;
    // 2.
    if (window.preview.previewCamera || pipelines.boundaryInstance == VK_NULL_HANDLE
        || !window.diagnostics.renderError.isEmpty())
        return;

    const int frames = std::max(window.concurrentFrameCount(), 1);
    if (boundaryBatches.size() < std::size_t(frames))
        boundaryBatches.resize(std::size_t(frames));
    if (slot < 0 || std::size_t(slot) >= boundaryBatches.size())
        return;
    BoundaryBatch& batch = boundaryBatches[std::size_t(slot)];

    try {
        // 3. CPU room for the edges of this frame: the texture budget's CPU
        // rule, with the textures being prepared as one more term.
        const std::uint64_t textureRoom = window.textureCpuLimit();
        const std::uint64_t preparing = window.memory.texturePreparationBytes;
        const std::uint64_t room = textureRoom > preparing ? textureRoom - preparing : 0;
        if (room / boundaryCpuBytesPerEdge < overlays.boundaryEdges.size()) {
            releaseBoundaryBatch(*this, batch);
            boundaryStatistics();
            throw BoundaryCpuBudgetDeferred();
        }

        // 4.
        const std::vector<BoundaryLineInstance> instances
            = boundaryInstances(overlays.boundaryEdges, window.viewProjection(), window.display.heightScale);
        const std::uint64_t bytes = instances.size() * sizeof(BoundaryLineInstance);

        // 5. GPU room: everything else the combined budget pays for.
        std::uint64_t used = boundaryAdd(window.memory.geometryBytes, window.memory.imageryBytes);
        used = boundaryAdd(used, window.models.placed.gpuBytes);
        used = boundaryAdd(used, window.models.pointCloud.gpuBytes);
        used = boundaryAdd(used, window.models.analysis.gpuBytes);
        for (std::size_t i = 0; i < boundaryBatches.size(); ++i) {
            if (i != std::size_t(slot))
                used = boundaryAdd(used, boundaryBatches[i].gpuBytes);
        }
        const std::uint64_t limit = window.memory.combinedGpuLimit;
        const std::uint64_t freeRoom = limit > used ? limit - used : 0;
        if (batch.mapped && (batch.gpuBytes > freeRoom || batch.gpuBytes < bytes))
            releaseBoundaryBatch(*this, batch);

        // Nothing of the edges is in view: nothing to copy or draw.
        if (instances.empty()) {
            boundaryStatistics();
            return;
        }

        // 6.
        const std::uint64_t transferRoom = std::min(
            frameTransferBudget > frameTransferBytes ? frameTransferBudget - frameTransferBytes : 0,
            boundaryTransferLimit);
        const bool copyNeeded = !batch.mapped || !boundaryInstancesEqual(instances, batch.copied);
        if (copyNeeded && transferRoom == 0) {
            ++frameTransferDeferrals;
            boundaryStatistics();
            throw BoundaryTransferDeferred();
        }
        ensureBoundaryBuffer(*this, batch, freeRoom, bytes);
        overlays.boundaryMessage.clear();

        // 7.
        const BoundaryStagingResult staged = stageBoundaryInstances(batch, instances, transferRoom);
        frameTransferBytes += staged.bytesCopied;
        overlays.boundaryFrameBytes = staged.bytesCopied;
        overlays.boundaryStagedBytes += staged.bytesCopied;
        if (staged.restarted)
            ++overlays.boundaryStagingRestarts;
        if (staged.state == BoundaryStaging::Reused)
            ++overlays.boundaryReuses;
        overlays.boundaryPendingUploadBytes = batch.stagedBytes;
        boundaryStatistics();
        if (staged.state == BoundaryStaging::Partial) {
            ++frameTransferDeferrals;
            window.requestUpdate();
            throw BoundaryTransferDeferred();
        }

        // 8. One quad (6 vertices) per instance.
        const QSize size = window.swapChainImageSize();
        QVulkanDeviceFunctions* f = deviceFunctions;
        f->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.boundaryInstance);
        const VkViewport area{0.0f, 0.0f, float(size.width()), float(size.height()), 0.0f, 1.0f};
        const VkRect2D scissor{{0, 0}, {std::uint32_t(size.width()), std::uint32_t(size.height())}};
        f->vkCmdSetViewport(commands, 0, 1, &area);
        f->vkCmdSetScissor(commands, 0, 1, &scissor);
        const VkDeviceSize offset = 0;
        f->vkCmdBindVertexBuffers(commands, 0, 1, &batch.buffer, &offset);
        OverlayPushBlock push;
        push.screen = {float(size.width()), float(size.height()), 0.0f, float(window.devicePixelRatio())};
        f->vkCmdPushConstants(commands, pipelines.pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                              0, sizeof(push), &push);
        f->vkCmdDraw(commands, 6, std::uint32_t(instances.size()), 0, 0);
        overlays.boundaryDrawn = true;
        overlays.boundaryDrawnInstances = instances.size();
    } catch (const BoundaryBudgetDeferred&) {
        throw;
    } catch (const BoundaryCpuBudgetDeferred&) {
        throw;
    } catch (const BoundaryTransferDeferred&) {
        throw;
    } catch (const std::exception&) {
        ++overlays.boundaryFailures;
        throw;
    }
}

} // namespace Vantrel3D
