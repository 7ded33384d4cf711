#pragma once

// 256 × 256 RGBA8 Terrarium elevation tiles made in code for the renderer tests.

#include "globe/tiles/Terrarium.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D::GlobeRuntime::Testing {

// Heights by texel column and row; every sample present (alpha 255).
inline std::vector<std::uint8_t> terrariumTestTile(const std::function<double(int, int)>& height)
{
    std::vector<std::uint8_t> pixels(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            writeTerrariumPixel(pixels.data() + (std::size_t(y) * 256 + std::size_t(x)) * 4,
                terrariumCode(height(x, y)), 255);
        }
    }
    return pixels;
}

} // namespace Vantrel3D::GlobeRuntime::Testing
