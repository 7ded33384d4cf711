#pragma once

#include "vantrel.viewer3d_export.h"

namespace Vantrel3D {

struct TerrainMesh;

// The mesh's retained road and building copy still belongs to it: same
// revision, same terrain, road and building counts, and exactly
// road + building vertices.
VANTREL_VIEWER3D_EXPORT bool vectorSourceCurrent(const TerrainMesh& mesh);

} // namespace Vantrel3D
