#pragma once

// A finished globe tile: 256 rows of 256 RGBA8888 pixels, north row first
// (262,144 bytes when complete). Elevation tiles carry Terrarium-encoded
// heights in R, G, B (see Terrarium.h). Runtime record and the prototype's twin.

#include "globe/tiles/TileKey.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

inline constexpr int kTilePixels = 256;
inline constexpr std::size_t kTileBytes = std::size_t(kTilePixels) * kTilePixels * 4;

struct DecodedTile {
    TileKey key;
    std::vector<std::uint8_t> bytes;
};

} // namespace Vantrel3D::GlobeRuntime

struct DecodedTile {
    ::TileKey key;
    std::vector<std::uint8_t> bytes;
};
