#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geodetic.h"

namespace Vantrel3D {

class HorizontalTransform;
class RasterFrame;
struct TerrainGrid;
struct TerrainMesh;

// Lattice (column, row) of the loader's grid to WGS84 at height 0. Throws
// std::invalid_argument when the grid has no transform.
VANTREL_VIEWER3D_EXPORT Geodetic gridPixelToWgs84(const TerrainGrid& grid, double column, double row);

// Appends the outer border of a width x height raster to
// mesh.rasterExtents[extent] (0 the DEM, 1 the orthophoto) as 4 edges of 65
// render positions (factor 1) in the grid's scene, clockwise from the
// upper-left pixel corner; the corners appear twice. Throws
// std::invalid_argument for another extent index or a grid without a scene
// reference.
VANTREL_VIEWER3D_EXPORT void appendRasterExtent(const TerrainGrid& grid, TerrainMesh& mesh, int extent,
                                                const RasterFrame& frame, const HorizontalTransform& transform,
                                                int width, int height);

} // namespace Vantrel3D
