#pragma once

// The tiles of the globes' fixed-view frame benchmarks: a 256 x 256 checker
// for imagery and a Terrarium ramp from 0 m in the west to 3000 m in the east
// of each tile.

#include "globe/tiles/Terrarium.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FixedViewTiles {

inline std::vector<std::uint8_t> checker()
{
    std::vector<std::uint8_t> pixels(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const bool light = ((x / 32) + (y / 32)) % 2 == 0;
            std::uint8_t* p = pixels.data() + (std::size_t(y) * 256 + std::size_t(x)) * 4;
            p[0] = light ? 230 : 40;
            p[1] = light ? 220 : 90;
            p[2] = light ? 200 : 60;
            p[3] = 255;
        }
    }
    return pixels;
}

inline std::vector<std::uint8_t> ramp()
{
    std::vector<std::uint8_t> pixels(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            Vantrel3D::GlobeRuntime::writeTerrariumPixel(pixels.data() + (std::size_t(y) * 256 + std::size_t(x)) * 4,
                Vantrel3D::GlobeRuntime::terrariumCode(3000.0 * x / 255.0), 255);
        }
    }
    return pixels;
}

} // namespace FixedViewTiles
