#pragma once

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One range of the fallback terrain to draw.
struct TerrainFallbackEntry {
    // Node index, -1 for the whole terrain.
    std::int32_t node = -1;
    std::uint32_t first = 0;
    // A multiple of 3.
    std::uint32_t count = 0;
    // 1: the range lies in the mesh's lodVertices (a coarse fan); 0: in the
    // full-detail vertices.
    std::uint32_t coarse = 0;
};

// Vertex ranges that together cover the mesh's terrain exactly once, coarse
// fans where allowed and full detail elsewhere; shared, immutable once built.
class TerrainFallbackPlan {
public:
    // revision of the mesh the plan was built for.
    std::uint64_t revision = 0;
    // Full-detail terrain vertices to cover: the mesh's firstVectorVertex.
    std::uint64_t vertexCount = 0;
    // Sum of the entries' counts.
    std::uint64_t coveredVertices = 0;
    std::uint64_t coarseEntries = 0;
    std::uint64_t detailEntries = 0;
    // In visit order.
    std::vector<TerrainFallbackEntry> entries;
};

} // namespace Vantrel3D
