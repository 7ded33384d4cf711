// Decoded tiles become textures: the frame's intake drains the sources and
// hands tiles to the colour and elevation uploads within their budgets.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/GlobeDeviceImages.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/LocalTileSource.h"
#include "globe/tiles/Terrarium.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

std::atomic<bool> colourUploadFailureForTesting{false};
std::atomic<std::uint64_t> stagingLimitForTesting{~std::uint64_t(0)};

} // namespace

void VulkanRuntimeRenderer::setColourUploadFailureForTesting(bool fail)
{
    colourUploadFailureForTesting = fail;
}

void VulkanRuntimeRenderer::setStagingLimitForTesting(std::uint64_t bytes)
{
    stagingLimitForTesting = bytes;
}

void VulkanRuntimeRenderer::intakeTiles(VkCommandBuffer commands)
{
    m_colourTakenThisFrame = 0;
    m_elevationTakenThisFrame = 0;
    if (m_intakeHookForTesting) {
        m_intakeHookForTesting();
    }
    if (m_device == VK_NULL_HANDLE || !m_fallbacksMade) {
        return; // tiles wait in their sources until the fallbacks exist
    }
    const auto drain = [](const std::unique_ptr<LocalTileSource>& source) {
        return source ? source->drain() : std::vector<DecodedTile>{};
    };
    // A staging buffer that cannot be made stops this frame's uploads; that
    // tile and the rest wait in the pending lists, before the ones the budget
    // left over.
    bool stalled = false;
    const auto take = [&](auto takeSide, TileIntake::Drained drained, auto upload, std::vector<DecodedTile>& pending) {
        std::vector<DecodedTile> deferred;
        const std::size_t taken = (m_intake.*takeSide)(std::move(drained), [&](DecodedTile& tile) {
            if (!stalled) {
                try {
                    return (this->*upload)(commands, tile);
                } catch (const std::exception& error) {
                    m_uploadError = QString::fromUtf8(error.what());
                    stalled = true;
                }
            }
            deferred.push_back(std::move(tile));
            return false;
        });
        if (!deferred.empty()) {
            std::move(pending.begin(), pending.end(), std::back_inserter(deferred));
            pending = std::move(deferred);
        }
        return int(taken);
    };
    m_colourTakenThisFrame = take(&TileIntake::takeColour,
        {m_colourSource->drainReady(), drain(m_rasterOverlaySource), drain(m_localImagerySource),
            m_rasterOverlaySource != nullptr, m_localImagerySource != nullptr},
        &VulkanRuntimeRenderer::uploadDecoded, m_intake.pendingColour);
    m_elevationTakenThisFrame = take(&TileIntake::takeElevation,
        {m_elevationSource->drainReady(), drain(m_demOverlaySource), drain(m_localElevationSource),
            m_demOverlaySource != nullptr, m_localElevationSource != nullptr},
        &VulkanRuntimeRenderer::uploadElev, m_intake.pendingElevation);
}

bool VulkanRuntimeRenderer::uploadDecoded(VkCommandBuffer commands, DecodedTile& decoded)
{
    const auto found = m_tiles.find(decoded.key);
    if (found == m_tiles.end()) {
        m_colourSource->forget(decoded.key);
        return false;
    }
    if (m_freeColourSets.empty()) {
        m_intake.pendingColour.push_back(std::move(decoded));
        return false;
    }
    GpuTile& tile = found->second;
    if (tile.state == 2) {
        retireTexture(tile.image, tile.memory, tile.textureBytes, tile.imageView, tile.descriptorSet, false);
        clearTexture(tile);
    }
    if (uploadColorTexture(commands, tile, decoded.bytes, 256, 256, true, false)) {
        return true;
    }
    // Without a texture the frame draws the parent's or the fallback set;
    // the tile is asked for again once evicted.
    clearTexture(tile);
    return false;
}

void VulkanRuntimeRenderer::clearTexture(GpuTile& tile)
{
    tile.image = VK_NULL_HANDLE;
    tile.memory = VK_NULL_HANDLE;
    tile.textureBytes = 0;
    tile.imageView = VK_NULL_HANDLE;
    tile.descriptorSet = VK_NULL_HANDLE;
    tile.state = 1;
}

bool VulkanRuntimeRenderer::uploadColorTexture(VkCommandBuffer commands, GpuTile& tile,
    const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height, bool mipmaps, bool sceneBudget)
{
    return uploadColorTexture(commands, tile, pixels.data(), pixels.size(), width, height, mipmaps, sceneBudget, nullptr);
}

VulkanRuntimeRenderer::Buffer VulkanRuntimeRenderer::makeStaging(std::uint64_t bytes, bool sceneBudget)
{
    if (bytes > stagingLimitForTesting.load()) {
        throw std::runtime_error("Vulkan buffer allocation failed.");
    }
    return createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, sceneBudget);
}

void VulkanRuntimeRenderer::retireStaging(Buffer& staging)
{
    RetiredResource retired;
    retired.buffer = staging;
    retired.retiredFrame = m_frameCount;
    m_retired.push_back(std::move(retired));
    staging = {};
    m_uploadError.clear(); // an upload went through
}

bool VulkanRuntimeRenderer::uploadColorTexture(VkCommandBuffer commands, GpuTile& tile, const unsigned char* pixels,
    std::uint64_t size, unsigned width, unsigned height, bool mipmaps, bool sceneBudget, unsigned* rowCursor)
{
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || size != std::uint64_t(width) * height * 4
        || m_freeColourSets.empty() || pixels == nullptr
        || (rowCursor != nullptr && (mipmaps || *rowCursor >= height))) {
        return false;
    }
    const std::uint64_t rowBytes = std::uint64_t(width) * 4;
    const unsigned first = rowCursor != nullptr ? *rowCursor : 0;
    const unsigned count = rowCursor != nullptr
        ? unsigned(std::min<std::uint64_t>(std::max<std::uint64_t>(1048576 / rowBytes, 1), height - first))
        : height;
    const std::uint32_t levels = rowCursor == nullptr && mipmaps ? m_mipLevels : 1;
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    Buffer staging = makeStaging(count * rowBytes, sceneBudget);
    std::memcpy(staging.mapped, pixels + first * rowBytes, count * rowBytes);
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = staging.memory;
    range.size = VK_WHOLE_SIZE;
    if (f->vkFlushMappedMemoryRanges(m_device, 1, &range) != VK_SUCCESS) {
        destroyBuffer(staging);
        return false;
    }
    const auto fail = [&] {
        RetiredResource retired;
        retired.buffer = staging;
        retired.image = tile.image;
        retired.memory = tile.memory;
        retired.sceneBytes = tile.textureBytes;
        retired.imageView = tile.imageView;
        retired.retiredFrame = m_frameCount;
        m_retired.push_back(std::move(retired));
        tile.image = VK_NULL_HANDLE;
        tile.memory = VK_NULL_HANDLE;
        tile.textureBytes = 0;
        tile.imageView = VK_NULL_HANDLE;
        return false;
    };
    if (first == 0) {
        VkImageCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_SRGB;
        info.extent = {width, height, 1};
        info.mipLevels = levels;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (colourUploadFailureForTesting.load() || f->vkCreateImage(m_device, &info, nullptr, &tile.image) != VK_SUCCESS) {
            tile.image = VK_NULL_HANDLE;
            return fail();
        }
        VkMemoryRequirements needs{};
        f->vkGetImageMemoryRequirements(m_device, tile.image, &needs);
        if (sceneBudget) {
            if (!tryAdmit(m_sceneGpuUsage, needs.size, m_options.sceneGpuBudgetBytes, m_options.sceneGpuAllocationLimit)) {
                return fail();
            }
            tile.textureBytes = needs.size;
        }
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = needs.size;
        allocation.memoryTypeIndex = m_window->deviceLocalMemoryIndex();
        if (f->vkAllocateMemory(m_device, &allocation, nullptr, &tile.memory) != VK_SUCCESS) {
            tile.memory = VK_NULL_HANDLE;
            return fail();
        }
        if (f->vkBindImageMemory(m_device, tile.image, tile.memory, 0) != VK_SUCCESS) {
            return fail();
        }
    }
    hostWriteBarrier(commands);
    if (first == 0) {
        imageBarrier(commands, tile.image, 0, levels, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    }
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageOffset = {0, std::int32_t(first), 0};
    copy.imageExtent = {width, count, 1};
    f->vkCmdCopyBufferToImage(commands, staging.buffer, tile.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    if (rowCursor != nullptr) {
        *rowCursor += count;
        if (*rowCursor < height) {
            retireStaging(staging);
            return true; // the image waits in transfer layout for the next rows
        }
    }
    recordMipChain(m_deviceFunctions, commands, tile.image, width, height, levels);
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = tile.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_SRGB;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    if (f->vkCreateImageView(m_device, &view, nullptr, &tile.imageView) != VK_SUCCESS) {
        tile.imageView = VK_NULL_HANDLE;
        return fail();
    }
    tile.descriptorSet = m_freeColourSets.back();
    m_freeColourSets.pop_back();
    writeImageSet(tile.descriptorSet, tile.imageView, m_linearSampler);
    tile.state = 2;
    retireStaging(staging);
    return true;
}

void VulkanRuntimeRenderer::hostWriteBarrier(VkCommandBuffer commands)
{
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    m_deviceFunctions->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1,
        &barrier, 0, nullptr, 0, nullptr);
}

bool VulkanRuntimeRenderer::uploadElev(VkCommandBuffer commands, DecodedTile& decoded)
{
    if (decoded.bytes.size() != kTileBytes) {
        return false; // the intake drops these first
    }
    ElevTile& tile = m_elevTiles[decoded.key];
    if (m_freeElevationSets.empty()) {
        m_intake.pendingElevation.push_back(std::move(decoded));
        return false;
    }
    const auto clear = [&tile] {
        tile.image = VK_NULL_HANDLE;
        tile.memory = VK_NULL_HANDLE;
        tile.imageView = VK_NULL_HANDLE;
        tile.descriptorSet = VK_NULL_HANDLE;
    };
    if (tile.state == 2) {
        retireTexture(tile.image, tile.memory, 0, tile.imageView, tile.descriptorSet, true);
        clear();
        tile.state = 1;
    }
    Buffer staging = makeStaging(kTileBytes, false);
    std::memcpy(staging.mapped, decoded.bytes.data(), kTileBytes);
    tile.revision = ++m_elevationRevision;
    tile.pixels = decoded.bytes;
    // The range always holds sea level, as the shaders' scale expects.
    const TerrariumHeightRange range = terrariumHeightRange(decoded.bytes);
    tile.minHeight = std::min(0.0, double(range.minimum));
    tile.maxHeight = std::max(0.0, double(range.maximum));
    tile.rangeValid = true;
    FallbackImage image = createTileImage(VK_FORMAT_R8G8B8A8_UNORM, 256, false);
    if (image.view == VK_NULL_HANDLE) {
        RetiredResource retired;
        retired.buffer = staging;
        retired.retiredFrame = m_frameCount;
        m_retired.push_back(std::move(retired));
        tile.state = 1;
        return false;
    }
    hostWriteBarrier(commands);
    imageBarrier(commands, image.image, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
        VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {256, 256, 1};
    m_deviceFunctions->vkCmdCopyBufferToImage(
        commands, staging.buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    imageBarrier(commands, image.image, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
        VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
    tile.image = image.image;
    tile.memory = image.memory;
    tile.imageView = image.view;
    tile.descriptorSet = m_freeElevationSets.back();
    m_freeElevationSets.pop_back();
    writeImageSet(tile.descriptorSet, tile.imageView, m_nearestSampler);
    tile.state = 2;
    tile.lastUsed = m_frameCount;
    retireStaging(staging);
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
