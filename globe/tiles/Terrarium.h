#pragma once

// Terrarium height encoding of globe elevation tiles: for a height h in
// metres the 24-bit code is v = (h + 32768) x 256 taken to the nearest
// integer (halves away from zero), stored as R = v >> 16, G = (v >> 8) & 255,
// B = v & 255; decoding gives h = R x 256 + G + B / 256 - 32768. Every producer
// and reader of elevation tiles, in both generations, goes through these.

#include "vantrel.globe_export.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

inline constexpr std::uint32_t kTerrariumMaxCode = 16777215;  // 32767.99609375 m
inline constexpr std::uint32_t kTerrariumZeroCode = 8388608;  // 0 m

// The code of a height, clamped to 0 .. kTerrariumMaxCode so that a height
// just below 32768 m whose code rounds up to 2^24 stays in 24 bits. A value
// that is not a number gives 0; callers that must refuse out-of-range or
// non-finite heights check them first. Written without branches or library
// calls so that whole tile rows vectorise.
inline std::uint32_t terrariumCode(double heightMetres) noexcept
{
    double scaled = (heightMetres + 32768.0) * 256.0;
    scaled = scaled > 0.0 ? scaled : 0.0;
    scaled = scaled < double(kTerrariumMaxCode) ? scaled : double(kTerrariumMaxCode);
    // Halves away from zero: the fraction of a non-negative value below 2^24
    // is exact, so nothing is rounded twice.
    const auto whole = static_cast<std::int32_t>(scaled);
    return static_cast<std::uint32_t>(whole + (scaled - double(whole) >= 0.5 ? 1 : 0));
}

// The four bytes of a pixel (R, G, B, A in memory) as one word, so that rows
// are stored a word per pixel.
inline std::uint32_t terrariumPixelWord(std::uint32_t code, std::uint8_t alpha) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
        return ((code >> 16) & 255u) | (code & 0xff00u) | ((code & 255u) << 16) | (std::uint32_t(alpha) << 24);
    else
        return ((code & 0xffffffu) << 8) | alpha;
}

// Writes the three code bytes and alpha at px[0..3] (RGBA8888 order).
inline void writeTerrariumPixel(std::uint8_t* px, std::uint32_t code, std::uint8_t alpha) noexcept
{
    const std::uint32_t word = terrariumPixelWord(code, alpha);
    std::memcpy(px, &word, sizeof word);
}

// Exact in single precision too: the code has 24 significant bits.
constexpr double terrariumHeight(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept
{
    return double(r) * 256.0 + double(g) + double(b) / 256.0 - 32768.0;
}

// Lowest and highest height of a tile, starting from 1e9 and -1e9 so that a
// tile without pixels reports the start values.
struct TerrariumHeightRange {
    float minimum = 1e9f;
    float maximum = -1e9f;
};

// Heights of every whole RGBA8888 pixel in the bytes, alpha not consulted.
VANTREL_GLOBE_EXPORT TerrariumHeightRange terrariumHeightRange(const std::vector<std::uint8_t>& rgbaBytes);

} // namespace Vantrel3D::GlobeRuntime
