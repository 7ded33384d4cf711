#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct TerrainGrid;
struct TerrainImageryPlacement;

// Lattice cell (c, r) is split along the diagonal from (c + 1, r) to (c, r + 1)
// into T1 = (p00, p01, p10) and T2 = (p10, p01, p11).

// The packet vertex of lattice sample (column, row): render position
// (s east, s up, -s north), normal up, imagery texture coordinates or (-1, -1)
// without imagery, black base colour, material 1, no morph target. Throws
// std::out_of_range "Terrain sample outside the lattice" when the sample or its
// imagery position lies outside the arrays.
VANTREL_VIEWER3D_EXPORT TerrainVertex terrainVertexFromSample(const TerrainGrid& grid,
                                                             const TerrainImageryPlacement& imagery, int column,
                                                             int row);

// The one rule deciding whether a terrain triangle is kept: all nine
// coordinates finite and the length of (b - a) x (c - a), computed in double,
// finite and at least 1e-20. When valid and unitNormal is given, it receives
// the cross product divided by its length.
VANTREL_VIEWER3D_EXPORT bool validTerrainTriangle(const float* a, const float* b, const float* c,
                                                  float* unitNormal = nullptr);

// Three indices per valid triangle of the whole lattice, positions as
// terrainVertexFromSample makes them. progress runs once per row of cells and
// once at the end. Throws std::runtime_error "Invalid terrain sample
// dimensions" when the lattice is narrower or lower than 2 samples or the
// grid's positions do not cover it.
VANTREL_VIEWER3D_EXPORT std::int64_t countValidTerrainSampleIndices(QSize lattice, const TerrainGrid& grid,
                                                                    const std::function<void()>& progress);

// The same count over a packet's grid vertices, stride vertices per row.
VANTREL_VIEWER3D_EXPORT std::int64_t countValidTerrainGridIndices(QSize size,
                                                                  const std::vector<TerrainVertex>& gridVertices,
                                                                  int stride,
                                                                  const std::function<void()>& progress);

// Height of the unscaled lattice surface at the render-frame point (x, z), that
// is (east x, north -z), inside cell (column, row): T1 is tried before T2 with
// tolerances of 1e-8. NaN outside the lattice, outside both triangles or where
// a corner has no height.
VANTREL_VIEWER3D_EXPORT double terrainHeightInCell(const TerrainGrid& grid, double x, double z, int column,
                                                   int row);

} // namespace Vantrel3D
