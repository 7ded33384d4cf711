#pragma once

#include "viewer3d/scene/TerrainVertex.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Retained copy of a mesh's road and building vertices, current while its
// revision and counts equal the mesh's.
struct TerrainVectorSource {
    std::uint64_t revision = 0;
    std::uint32_t firstVectorVertex = 0;
    std::uint32_t roadVertexCount = 0;
    std::uint32_t buildingVertexCount = 0;
    std::vector<TerrainVertex> vertices;
};

} // namespace Vantrel3D
