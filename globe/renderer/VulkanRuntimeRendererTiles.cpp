// The pieces of tile residency the frame draws with: the two
// fallback textures, the tile push constants and the test textures.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "globe/renderer/GlobeDeviceImages.h"
#include "globe/tiles/RuntimeLog.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

std::atomic<bool> fallbackFailureForTesting{false};

} // namespace

void VulkanRuntimeRenderer::setFallbackFailureForTesting(bool fail)
{
    fallbackFailureForTesting = fail;
}

void VulkanRuntimeRenderer::pushTileConstants(VkCommandBuffer commands, VkPipelineLayout layout, const GpuTile& tile,
    float heightScale, const float elevOffset[2], float elevScale, int quadrant) const
{
    const QMatrix4x4 mvp = cameraRelativeTransform(m_projection, m_pose, tile.center);
    const bool wide = m_options.demOverlay || m_options.localElevation || m_options.terrainLerc;
    const double longitude = (tile.west + tile.east) / 2.0;
    const double latitude = (tile.southEdge + tile.northEdge) / 2.0;
    float block[32];
    std::copy(mvp.constData(), mvp.constData() + 16, block);
    const float rest[16] = {m_sunDirection[0], m_sunDirection[1], m_sunDirection[2], m_farFactor, //
        float(tile.east - tile.west), float(tile.northEdge - tile.southEdge), float(tile.southEdge),
        float(tile.northEdge), //
        float(longitude), float(latitude), m_logDepth ? 1.0f : 0.0f, float(quadrant + 1), //
        wide ? -heightScale : heightScale, elevOffset[0], elevOffset[1], elevScale};
    std::copy(rest, rest + 16, block + 16);
    m_deviceFunctions->vkCmdPushConstants(
        commands, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof block, block);
}

VulkanRuntimeRenderer::FallbackImage VulkanRuntimeRenderer::createTileImage(
    VkFormat format, std::uint32_t size, bool linearHostImage)
{
    GlobeImageSpec spec;
    spec.format = format;
    spec.size = size;
    if (linearHostImage) {
        spec.tiling = VK_IMAGE_TILING_LINEAR;
        spec.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
        spec.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
        spec.memory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    }
    const GlobeImage made = createGlobeImage(m_deviceFunctions, m_window, spec);
    return {made.image, made.memory, made.view};
}

void VulkanRuntimeRenderer::destroyTileImage(FallbackImage& image)
{
    GlobeImage held{image.image, image.memory, image.view};
    destroyGlobeImage(m_deviceFunctions, m_device, held);
    image = {};
}

void VulkanRuntimeRenderer::writeImageSet(VkDescriptorSet set, VkImageView view, VkSampler sampler)
{
    writeGlobeImageSet(m_deviceFunctions, m_device, set, view, sampler);
}

void VulkanRuntimeRenderer::ensureFallbacks(VkCommandBuffer commands)
{
    if (m_fallbacksMade) {
        return;
    }
    const auto make = [&](FallbackImage& fallback, VkFormat format, VkPipelineStageFlags stage, bool fail) {
        fallback = fail ? FallbackImage{} : createTileImage(format, 1, false);
        if (fallback.view == VK_NULL_HANDLE) {
            return false;
        }
        imageBarrier(commands, fallback.image, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        const VkClearColorValue zero{};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        m_deviceFunctions->vkCmdClearColorImage(
            commands, fallback.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        imageBarrier(commands, fallback.image, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, stage);
        return true;
    };
    // Tiles draw only once both sets are written (drawTiles checks the flag).
    const bool colour = make(m_fallbackColour, VK_FORMAT_R8G8B8A8_SRGB, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, false);
    const bool elevation = make(m_fallbackElevation, VK_FORMAT_R8G8B8A8_UNORM, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT,
        fallbackFailureForTesting.load());
    if (!colour || !elevation) {
        // What was made may already be in this command buffer: it waits out
        // the frames in flight, and the next frame tries again.
        for (FallbackImage* made : {&m_fallbackColour, &m_fallbackElevation}) {
            retireTexture(made->image, made->memory, 0, made->view, VK_NULL_HANDLE, false);
            *made = {};
        }
        if (!m_fallbackFailed) {
            runtimeLog(QStringLiteral("[INIT] fallback tile textures could not be made; tiles are not drawn"));
            m_fallbackFailed = true;
        }
        return;
    }
    writeImageSet(m_fallbackColourSet, m_fallbackColour.view, m_linearSampler);
    writeImageSet(m_fallbackElevationSet, m_fallbackElevation.view, m_nearestSampler);
    m_fallbacksMade = true;
    m_fallbackFailed = false;
}

void VulkanRuntimeRenderer::destroyTileObjects()
{
    const auto destroy = [this](VkImage& image, VkImageView& view, VkDeviceMemory& memory) {
        FallbackImage held{image, memory, view};
        destroyTileImage(held);
        image = VK_NULL_HANDLE;
        view = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
    };
    for (auto& [key, tile] : m_tiles) {
        destroy(tile.image, tile.imageView, tile.memory);
    }
    m_tiles.clear();
    for (auto& [key, tile] : m_elevTiles) {
        destroy(tile.image, tile.imageView, tile.memory);
    }
    m_elevTiles.clear();
    m_substitutes.clear();
    for (TestTexture& texture : m_testTextures) {
        destroyTileImage(texture.image);
    }
    m_testTextures.clear();
    destroyTileImage(m_fallbackColour);
    destroyTileImage(m_fallbackElevation);
    m_fallbacksMade = false;
    m_fallbackFailed = false;
}

void VulkanRuntimeRenderer::setTileTextureForTesting(TileKey key, bool elevation, const std::vector<std::uint8_t>& rgba)
{
    if (rgba.size() != 256 * 256 * 4 || m_device == VK_NULL_HANDLE) {
        throw std::invalid_argument("A test texture needs a device and 256 x 256 RGBA8 bytes");
    }
    QVulkanDeviceFunctions* f = m_deviceFunctions;
    // Linear and host-written: no staging copy; the next frame makes it readable.
    TestTexture texture{key, elevation, createTileImage(VK_FORMAT_R8G8B8A8_UNORM, 256, true)};
    if (texture.image.view == VK_NULL_HANDLE) {
        throw std::runtime_error("Cannot create a test texture");
    }
    const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    f->vkGetImageSubresourceLayout(m_device, texture.image.image, &subresource, &layout);
    void* mapped = nullptr;
    if (f->vkMapMemory(m_device, texture.image.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
        destroyTileImage(texture.image);
        throw std::runtime_error("Cannot map a test texture");
    }
    for (int row = 0; row < 256; ++row) {
        std::memcpy(static_cast<char*>(mapped) + layout.offset + layout.rowPitch * std::uint64_t(row),
            rgba.data() + std::size_t(row) * 1024, 1024);
    }
    f->vkUnmapMemory(m_device, texture.image.memory);
    if (elevation) {
        m_elevTiles[key].pixels = rgba;
    }
    m_testTextures.push_back(std::move(texture));
}

void VulkanRuntimeRenderer::recordTestTextures(VkCommandBuffer commands)
{
    for (TestTexture& texture : m_testTextures) {
        std::vector<VkDescriptorSet>& free = texture.elevation ? m_freeElevationSets : m_freeColourSets;
        if (free.empty()) {
            destroyTileImage(texture.image); // not yet in any command buffer
            continue;
        }
        imageBarrier(commands, texture.image.image, 0, 1, VK_IMAGE_LAYOUT_PREINITIALIZED,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
            VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        const VkDescriptorSet set = free.back();
        free.pop_back();
        writeImageSet(set, texture.image.view, texture.elevation ? m_nearestSampler : m_linearSampler);
        const auto hand = [&](auto& tile) {
            tile.image = texture.image.image;
            tile.memory = texture.image.memory;
            tile.imageView = texture.image.view;
            tile.descriptorSet = set;
            tile.state = 2;
        };
        if (texture.elevation) {
            hand(m_elevTiles[texture.key]);
        } else {
            hand(ensureTile(texture.key));
        }
    }
    m_testTextures.clear();
}

} // namespace Vantrel3D::GlobeRuntime
