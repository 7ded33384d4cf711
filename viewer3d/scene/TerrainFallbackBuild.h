#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;

// The fallback of a loaded mesh: coarse fans where no road or building needs
// detail, full-detail leaves elsewhere, checked to cover the terrain vertices
// 0 .. firstVectorVertex - 1 exactly once. checkCancelled (may be empty) runs
// at every node and throws to abandon the build. Throws std::runtime_error
// "Invalid fallback terrain extent", "Invalid fallback child order", the
// walk's messages (visitFallbackNode), "Fallback has missing or overlapping
// terrain" or "Incomplete fallback coverage".
VANTREL_VIEWER3D_EXPORT TerrainFallbackPlan buildFallbackPlan(const TerrainMesh& mesh,
                                                              const std::function<void()>& checkCancelled);

// The plan's vertices copied out of the mesh, in plan order, independent of
// the mesh's arrays. Throws std::runtime_error "Fallback revision or memory
// budget mismatch" when the plan was made for another revision or terrain, or
// its vertices take more than budgetBytes; "Invalid fallback copy range" and
// "Invalid fallback copy size" for ranges that do not fit the arrays or add up
// to another total.
VANTREL_VIEWER3D_EXPORT std::vector<TerrainVertex> copyFallbackVertices(const TerrainMesh& mesh,
                                                                        const TerrainFallbackPlan& plan,
                                                                        std::uint64_t budgetBytes,
                                                                        const std::function<void()>& checkCancelled);

} // namespace Vantrel3D
