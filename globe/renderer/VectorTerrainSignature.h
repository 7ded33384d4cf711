#pragma once

// The hashes of the vector layer update: the terrain signature that decides
// whether prepared layers must be draped again, and the memo indices of the
// drape. Floats hash as FNV-1a over their four bytes, with -0.0 as 0.0.

#include "globe/tiles/TileKey.h"

#include "vantrel.globe_export.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// s = ((s << 6) + v + 0x9e3779b9 + (s >> 2)) XOR s.
VANTREL_GLOBE_EXPORT void vectorHashCombine(std::uint64_t& seed, std::uint64_t value);
VANTREL_GLOBE_EXPORT std::uint64_t vectorFloatHash(float value);
// The 32-bit pattern a float hashes by: -0.0 becomes 0.0.
VANTREL_GLOBE_EXPORT std::uint32_t vectorFloatBits(float value);
// h = 0x14650fb0739d0383, then h = (h XOR FNV-1a(word)) × 0x100000001b3 per word.
VANTREL_GLOBE_EXPORT std::uint64_t vectorMemoHash(std::initializer_list<std::uint32_t> words);

// Elevation revision, terrain switch, exaggeration and the frame's tile
// keys in order.
VANTREL_GLOBE_EXPORT std::uint64_t vectorTerrainSignature(
    std::uint64_t elevationRevision, bool terrainEnabled, float exaggeration, const std::vector<TileKey>& tiles);

} // namespace Vantrel3D::GlobeRuntime
