#pragma once

#include "vantrel.viewer3d_export.h"

namespace Vantrel3D {

struct TerrainGrid;

// Terrain height in metres under the local point (x east, y south) of the
// scene: the lattice cell holding the point first, then the 24 cells around
// it, rows outer and columns inner from -2 to 2, each split as
// terrainHeightInCell splits it. NaN where no triangle with known heights
// holds the point, including points far outside the lattice and grids without
// a reference or transform. Throws what the frame and the transforms throw.
VANTREL_VIEWER3D_EXPORT double terrainHeightAt(const TerrainGrid& grid, double x, double y);

} // namespace Vantrel3D
