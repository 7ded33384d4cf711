#pragma once

#include "vantrel.viewer3d_export.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace Vantrel3D {

struct TerrainGrid;

// The lattice cell under local points of one grid without converting each
// point: the exact conversion is taken at the nodes of a fine table over the
// lattice's area and interpolated, and a cell is answered only where the
// interpolation error, measured between the nodes, leaves it beyond doubt.
// Keeps nothing of the grid but its conversion's table.
class VANTREL_VIEWER3D_EXPORT TerrainCellTable {
public:
    explicit TerrainCellTable(const TerrainGrid& grid);

    // The whole lattice position (column, row) of the local point (x east,
    // y south), as terrainHeightAt floors it; none where not certain.
    std::optional<std::array<double, 2>> cell(double x, double y) const;

private:
    double m_east = 0.0;
    double m_north = 0.0;
    double m_step = 0.0;
    int m_nodes = 0;
    double m_tolerance = 0.0;
    // Lattice (column, row) of every node, east fastest.
    std::vector<std::array<double, 2>> m_pixels;
};

// Terrain height in metres under the local point (x east, y south) of the
// scene: the lattice cell holding the point first, then the 24 cells around
// it, rows outer and columns inner from -2 to 2, each split as
// terrainHeightInCell splits it. NaN where no triangle with known heights
// holds the point, including points far outside the lattice and grids without
// a reference or transform. Throws what the frame and the transforms throw.
VANTREL_VIEWER3D_EXPORT double terrainHeightAt(const TerrainGrid& grid, double x, double y);

// terrainHeightAt(grid, x[i], y[i]) into heights[i] over a run of points,
// bit for bit, with one transformation call for the points `cells` (when
// given, made from this grid) leaves in doubt: returns the number of leading
// points done. terrainHeightAt of the point at the returned index (when
// below count) throws; the heights from there on are left unspecified.
VANTREL_VIEWER3D_EXPORT std::size_t terrainHeightsAt(const TerrainGrid& grid, std::size_t count, const double* x,
                                                     const double* y, double* heights,
                                                     const TerrainCellTable* cells = nullptr);

} // namespace Vantrel3D
