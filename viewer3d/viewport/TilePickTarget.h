#pragma once

#include "vantrel.viewer3d_export.h"

#include <QImage>
#include <QSize>
#include <QtGui/qvulkaninstance.h>

#include <array>
#include <functional>

class QVulkanDeviceFunctions;
class QVulkanWindow;

namespace Vantrel3D {

class TerrainRenderer;

// The off-screen target of the tile pick pass: colour (index 0) and depth
// (index 1) images of the swap-chain size, their render pass and
// framebuffer, and a host-visible buffer the colour image is copied into.
// Made for one pick and released by its read-back.
struct TilePickTarget {
    QVulkanDeviceFunctions* functions = nullptr;
    VkDevice device = VK_NULL_HANDLE;
    std::array<VkImage, 2> images{};
    std::array<VkDeviceMemory, 2> memories{};
    std::array<VkImageView, 2> views{};
    VkDeviceMemory readBackMemory = VK_NULL_HANDLE;
    VkBuffer readBackBuffer = VK_NULL_HANDLE;
    QSize size;
    VkFormat colorFormat = VK_FORMAT_UNDEFINED;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    // Test hook: used instead of the window's colour format when set.
    VkFormat forcedColorFormat = VK_FORMAT_UNDEFINED;
};

// Makes the target match the window's swap chain (nothing to do when it
// already does). Throws std::runtime_error "Tile picking target exceeds
// supported size/sample count", "Tile picking requires an UNORM color
// target", "Tile picking memory type unavailable" or "Tile picking Vulkan
// allocation failed".
VANTREL_VIEWER3D_EXPORT void ensureTilePickTarget(TilePickTarget& target, QVulkanWindow& window);

// Destroys everything the target holds; its size becomes invalid. A target
// that never got device functions is left alone.
VANTREL_VIEWER3D_EXPORT void releaseTilePickTarget(TilePickTarget& target);

// Runs beforeRead (may be empty), waits for the device, copies the id image
// out of the target (red and blue put right for a BGRA target) and releases
// the target, also when it throws ("Tile picking Vulkan allocation failed").
VANTREL_VIEWER3D_EXPORT QImage readTilePickTarget(TilePickTarget& target, const std::function<void()>& beforeRead);

// readTilePickTarget on the renderer's target, with its read-back hook.
// Defined with the renderer's tile pick pass.
VANTREL_VIEWER3D_EXPORT QImage readTilePickImage(TerrainRenderer& renderer);

} // namespace Vantrel3D
