// Colour and elevation uploads of the prototype renderer. Every Vulkan step
// is checked: a failed upload releases what it made, takes no descriptor set
// and leaves the tile requested (state 1), never ready without a texture.

#include "globe/renderer/prototype/GlobeHttpRenderer.h"

#include "globe/renderer/GlobeDeviceImages.h"
#include "globe/tiles/HttpTileSource.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanWindow>

#include <cstring>

namespace {

constexpr std::size_t kTileBytes = Vantrel3D::GlobeRuntime::kTileBytes;

Vantrel3D::GlobeRuntime::TileKey inner(const ::TileKey& key)
{
    return {key.z, key.x, key.y};
}

} // namespace

bool GlobeHttpRenderer::uploadDecoded(VkCommandBuffer cb, ::DecodedTile& decoded)
{
    const auto found = m_tiles.find(inner(decoded.key));
    if (found == m_tiles.end()) {
        m_colourSource->forget(decoded.key);
        return false;
    }
    // A ready tile keeps its texture; the newer copy is dropped.
    if (found->second.state == 2)
        return false;
    if (m_freeColourSets.empty()) {
        m_pendingColour.push_back(std::move(decoded));
        return false;
    }
    return uploadColorTexture(cb, found->second, decoded.bytes);
}

bool GlobeHttpRenderer::uploadColorTexture(VkCommandBuffer cb, GpuTile& tile, const std::vector<unsigned char>& pixels)
{
    if (pixels.size() != kTileBytes || m_freeColourSets.empty())
        return false;
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    Buffer staging = createBuffer(kTileBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    if (staging.mapped == nullptr)
        return false;
    const Image image = createTileImage(VK_FORMAT_R8G8B8A8_SRGB, m_mipLevels);
    if (image.view == VK_NULL_HANDLE) {
        destroyBuffer(staging); // nothing recorded reads it yet
        return false;
    }
    std::memcpy(staging.mapped, pixels.data(), kTileBytes);
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = staging.memory;
    range.size = VK_WHOLE_SIZE;
    f->vkFlushMappedMemoryRanges(m_device, 1, &range);

    const std::uint32_t levels = m_mipLevels;
    imageBarrier(cb, image.image, 0, levels, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
        VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {kTilePx, kTilePx, 1};
    f->vkCmdCopyBufferToImage(cb, staging.buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    Vantrel3D::GlobeRuntime::recordMipChain(m_deviceFunctions, cb, image.image, kTilePx, kTilePx, levels);

    tile.image = image.image;
    tile.memory = image.memory;
    tile.imageView = image.view;
    tile.descriptorSet = m_freeColourSets.back();
    m_freeColourSets.pop_back();
    writeImageSet(tile.descriptorSet, image.view, m_linearSampler);
    tile.state = 2;
    retire({staging, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, false, 0});
    return true;
}

bool GlobeHttpRenderer::uploadElev(VkCommandBuffer cb, ::DecodedTile& decoded)
{
    // Only whole 256 x 256 RGBA tiles are copied: a short tile must not be
    // read past its end. Its entry stays requested.
    if (decoded.bytes.size() != kTileBytes)
        return false;
    ElevTile& tile = m_elevTiles[inner(decoded.key)];
    if (tile.state == 2)
        return false;
    if (m_freeElevationSets.empty()) {
        m_pendingElevation.push_back(std::move(decoded));
        return false;
    }
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    Buffer staging = createBuffer(kTileBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    if (staging.mapped == nullptr) {
        tile.state = 1;
        return false;
    }
    const Image image = createTileImage(VK_FORMAT_R8G8B8A8_UNORM, 1);
    if (image.view == VK_NULL_HANDLE) {
        destroyBuffer(staging);
        tile.state = 1;
        return false;
    }
    std::memcpy(staging.mapped, decoded.bytes.data(), kTileBytes);
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = staging.memory;
    range.size = VK_WHOLE_SIZE;
    f->vkFlushMappedMemoryRanges(m_device, 1, &range);
    tile.pixels = std::move(decoded.bytes);
    imageBarrier(cb, image.image, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
        VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {kTilePx, kTilePx, 1};
    f->vkCmdCopyBufferToImage(cb, staging.buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    imageBarrier(cb, image.image, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
        VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
        VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
    tile.image = image.image;
    tile.memory = image.memory;
    tile.imageView = image.view;
    tile.descriptorSet = m_freeElevationSets.back();
    m_freeElevationSets.pop_back();
    writeImageSet(tile.descriptorSet, image.view, m_nearestSampler);
    tile.state = 2;
    tile.lastUsed = m_frameCount;
    retire({staging, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, false, 0});
    return true;
}
