#pragma once

#include "viewer3d/scene/TerrainVertex.h"

#include <algorithm>
#include <cstdint>

namespace Vantrel3D {

// Intermediate (kind 1) level-of-detail ranges above 8 MiB are fetched in
// pages of 14562 vertices (4854 whole triangles, 1,048,464 bytes), so no
// single read of a large range needs more than about 1 MiB.
inline constexpr std::uint64_t terrainLodPagedRangeBytes = 8388608;
inline constexpr std::uint64_t terrainLodPageVertices = 14562;

// Whether a range of rangeCount vertices of the given kind is offered in pages.
inline bool terrainLodRangePaged(std::uint32_t kind, std::uint64_t rangeCount)
{
    return kind == 1 && rangeCount * sizeof(TerrainVertex) > terrainLodPagedRangeBytes;
}

// Whether (first, count) is one page of the node range (rangeFirst, rangeCount).
inline bool terrainLodPageMatches(std::uint32_t kind, std::uint64_t rangeFirst, std::uint64_t rangeCount,
                                  std::uint64_t first, std::uint64_t count)
{
    return terrainLodRangePaged(kind, rangeCount) && first >= rangeFirst && first < rangeFirst + rangeCount
        && (first - rangeFirst) % terrainLodPageVertices == 0
        && count == std::min(rangeFirst + rangeCount - first, terrainLodPageVertices);
}

} // namespace Vantrel3D
