#pragma once

// The tile records of the runtime renderer's two caches. Handles stay null
// until an upload gives the tile a texture.

#include "globe/tiles/Vec3.h"
#include "globe/tiles/TileKey.h"

#include <vulkan/vulkan_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// One colour tile, also the holder of any uploaded colour texture.
struct GpuTile {
    double west = 0.0;
    double east = 0.0;
    double south = 0.0;
    double north = 0.0;
    double southEdge = 0.0; // -pi/2 for the last row: the caps are covered
    double northEdge = 0.0; // +pi/2 for row 0
    Vec3 center;
    float radius = 0.0f;
    double geometricError = 0.0;
    bool refined = false;
    std::int32_t state = 0; // 0 empty, 1 requested, 2 ready
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint64_t textureBytes = 0;
    VkImageView imageView = VK_NULL_HANDLE;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    std::uint64_t lastUsed = 0;
    std::int64_t requestedAtMs = 0;
    TileKey elevKey;
    std::array<float, 2> elevOffset{};
    float elevScale = 1.0f;
    bool spikeChecked = false;
    bool terrainStatusLogged = false;
};

// One elevation tile; `pixels` holds 256 × 256 Terrarium RGBA8.
struct ElevTile {
    std::uint64_t revision = 0;
    std::int32_t state = 0;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    std::vector<std::uint8_t> pixels;
    double minHeight = 0.0;
    double maxHeight = 0.0;
    bool rangeValid = false;
    std::uint64_t lastUsed = 0;
    std::int64_t requestedAtMs = 0;
};

} // namespace Vantrel3D::GlobeRuntime
