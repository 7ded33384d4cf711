#pragma once

#include "vantrel.viewer3d_export.h"

#include <QSize>
#include <QVulkanWindow>

#include <cstdint>

namespace Vantrel3D {

// The size and mip level count a texture of an image actually gets.
struct TextureExtent {
    QSize size;
    std::uint32_t levels = 1;
};

// What texture sizing needs of the device.
struct TextureDeviceLimits {
    std::uint32_t maxImageDimension2D = 0;
    // Optimal tiling of VK_FORMAT_R8G8B8A8_UNORM supports blit source, blit
    // destination and linear filtering: mips can be made by blits.
    bool linearBlit = false;
};

// Throws std::runtime_error "Vulkan texture operation failed: <VkResult>"
// unless the result is VK_SUCCESS.
VANTREL_VIEWER3D_EXPORT void throwIfTextureFailure(VkResult result);

// The limits of the window's device; std::logic_error without a device.
VANTREL_VIEWER3D_EXPORT TextureDeviceLimits textureDeviceLimits(const QVulkanWindow& window);

// An empty size becomes 1 x 1; a side above the limit scales the size into
// the limit's square keeping its aspect ratio. Mipmapped textures get
// 1 + floor(log2(longer side)) levels when the device can blit them, else 1
// (with a warning).
VANTREL_VIEWER3D_EXPORT TextureExtent textureExtent(QSize imageSize, bool mipmapped,
                                                    const TextureDeviceLimits& limits);
VANTREL_VIEWER3D_EXPORT TextureExtent textureExtent(const QVulkanWindow& window, QSize imageSize, bool mipmapped);

// Device bytes of the texture for an image of that size plus its staging
// buffer, measured with probe objects that are destroyed at once. Throws
// std::runtime_error "Vulkan texture operation failed: <VkResult>".
VANTREL_VIEWER3D_EXPORT std::uint64_t textureMemoryEstimate(const QVulkanWindow& window, QSize imageSize,
                                                            bool mipmapped);

} // namespace Vantrel3D
