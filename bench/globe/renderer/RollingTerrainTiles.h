#pragma once

// The elevation block the renderer's terrain benchmarks stand on: 4 x 4
// tiles at level 11 over the Alps, rolling seeded terrain with every sample
// present.

#include "globe/tiles/Terrarium.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace RuntimeBench {

inline constexpr int kTerrainLevel = 11;
inline constexpr int kTerrainFirstX = 1080;
inline constexpr int kTerrainFirstY = 720;

// 256 x 256 Terrarium pixels of 1500 m +- 800 m in seeded waves.
inline std::vector<std::uint8_t> rollingTile(std::mt19937_64& random)
{
    constexpr double pi = std::numbers::pi;
    std::uniform_real_distribution<double> phase(0.0, 2.0 * pi);
    const double a = phase(random);
    const double b = phase(random);
    std::vector<std::uint8_t> pixels(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double h = 1500.0 + 800.0 * std::sin(x / 23.0 + a) * std::cos(y / 31.0 + b);
            Vantrel3D::GlobeRuntime::writeTerrariumPixel(pixels.data() + (std::size_t(y) * 256 + std::size_t(x)) * 4,
                Vantrel3D::GlobeRuntime::terrariumCode(h), 255);
        }
    }
    return pixels;
}

} // namespace RuntimeBench
