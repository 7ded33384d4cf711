#pragma once

#include "viewer3d/scene/VertexRangeBounds.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;

// Internal. Number of chunk records over n vertices: ceil(floor(n / 3) / 256).
std::uint64_t vertexChunkCount(std::uint64_t n);

// Internal. Records over groups of up to 768 of the first n vertices, each a
// whole number of triangles; step (may be empty) runs once per record.
std::vector<VertexRangeBounds> vertexChunkBounds(const TerrainMesh& mesh, std::uint64_t n,
                                                 const std::function<void()>& step);

} // namespace Vantrel3D
