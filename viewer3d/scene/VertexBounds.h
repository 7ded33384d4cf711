#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/BoundsNode.h"
#include "viewer3d/scene/VertexRangeBounds.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;

// Bounds of mesh.vertices[first, first + count). Empty or outside the array:
// invalid with a zero box. A non-finite coordinate stops the scan and leaves
// the record invalid with the box gathered so far.
VANTREL_VIEWER3D_EXPORT VertexRangeBounds vertexRangeBounds(const TerrainMesh& mesh, std::uint32_t first,
                                                           std::uint32_t count);

// Rebuilds nodes over chunks, splitting at the median of box centres along the
// longest axis (ties by first). Reorders chunks in place. step (may be empty)
// runs once per node; what it throws aborts the build.
VANTREL_VIEWER3D_EXPORT void buildBoundsHierarchy(std::vector<VertexRangeBounds>& chunks,
                                                  std::vector<BoundsNode>& nodes,
                                                  const std::function<void()>& step);

} // namespace Vantrel3D
