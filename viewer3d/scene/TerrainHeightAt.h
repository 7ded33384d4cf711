#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstddef>

namespace Vantrel3D {

struct TerrainGrid;

// Terrain height in metres under the local point (x east, y south) of the
// scene: the lattice cell holding the point first, then the 24 cells around
// it, rows outer and columns inner from -2 to 2, each split as
// terrainHeightInCell splits it. NaN where no triangle with known heights
// holds the point, including points far outside the lattice and grids without
// a reference or transform. Throws what the frame and the transforms throw.
VANTREL_VIEWER3D_EXPORT double terrainHeightAt(const TerrainGrid& grid, double x, double y);

// terrainHeightAt(grid, x[i], y[i]) into heights[i] over a run of points,
// bit for bit, with one transformation call: returns the number of leading
// points done. terrainHeightAt of the point at the returned index (when below
// count) throws; the heights from there on are left unspecified.
VANTREL_VIEWER3D_EXPORT std::size_t terrainHeightsAt(const TerrainGrid& grid, std::size_t count, const double* x,
                                                     const double* y, double* heights);

} // namespace Vantrel3D
