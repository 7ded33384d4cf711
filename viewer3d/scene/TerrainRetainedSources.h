#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>
#include <functional>

namespace Vantrel3D {

struct TerrainMesh;

// Builds a terrain clearance grid over the mesh's terrain vertices within
// budgetBytes and installs it (clearance and clearanceRevision) in place of
// the previous one. False, leaving the mesh unchanged, when there is no
// terrain, the budget cannot hold it or the grid came out empty; a
// std::runtime_error of the build counts as a refusal, other exceptions pass.
VANTREL_VIEWER3D_EXPORT bool attachTerrainClearance(TerrainMesh& mesh, std::uint64_t budgetBytes);

// Copies the mesh's road and building vertices into a new vectorSource
// record, replacing the previous one. False, leaving the mesh unchanged, when
// there are none, they lie outside the vertex array or their reserved
// capacity exceeds budgetBytes. checkCancelled (may be empty) runs before
// every 256 vertices and throws to abandon the copy.
VANTREL_VIEWER3D_EXPORT bool retainVectorSource(TerrainMesh& mesh, std::uint64_t budgetBytes,
                                                const std::function<void()>& checkCancelled);

} // namespace Vantrel3D
