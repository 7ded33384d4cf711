#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

struct LoadControl;
struct TerrainGrid;
struct TerrainImageryPlacement;
struct TerrainLodNode;
struct TerrainMesh;

// Level-of-detail quadtree of the terrain, kept in the mesh: lodNodes (leaves
// first, every child below its parent), lodIndices (the roots) and lodVertices
// (coarse fans and morph triangles). Every temporary buffer is held against
// cpuGeometryLimitBytes while it exists; a refusal only costs detail of the
// hierarchy (lodIndexGeneration grows), never the load.

// Makes room for count more lodVertices within the level's vertex budget
// (lodVertexBudgetBytes, or two thirds of lodVertexLimitBytes while it is 0,
// at most 2^32 - 1 vertices) and the CPU geometry limit. A refusal sets
// lodIndexOverBudget.
VANTREL_VIEWER3D_EXPORT bool makeTerrainLodVertexRoom(TerrainMesh& mesh, std::uint32_t count);

// Registers one node. Leaf (parentTemplate null): the full-detail vertices
// from firstVertex to the end of mesh.vertices, nothing when there are none.
// Parent: a copy of the template. grid holds the node's columns x rows vertex
// grid, row major, from which the coarse fan is built when the node is
// complete. Throws std::runtime_error "Terrain hierarchy memory limit reached.
// Reduce terrain resolution or increase the CPU geometry budget." when
// lodNodes cannot take one more node.
VANTREL_VIEWER3D_EXPORT void appendTerrainLodNode(TerrainMesh& mesh, std::uint32_t firstVertex,
                                                  const std::vector<TerrainVertex>* grid, int columns, int rows,
                                                  const TerrainLodNode* parentTemplate,
                                                  const std::function<void()>& progress);

// Morph triangles of a node that has a coarse fan: the fine surface (the
// leaf's full-detail triangles or the children's fans) clipped against the
// fan, each corner carrying both heights, and the node's conservative
// geometric error. Leaves morphCount 0 when it cannot be built.
VANTREL_VIEWER3D_EXPORT void buildTerrainLodMorph(TerrainMesh& mesh, TerrainLodNode& node,
                                                  const std::function<void()>& progress);

// Builds the parent levels over the leaf grid (one node index per 8 x 8-cell
// leaf tile, row major, -1 for none; ceil((columns - 1) / 8) by
// ceil((rows - 1) / 8)) and fills lodIndices with the top level. Consumes the
// leaf grid. Throws std::runtime_error "Terrain hierarchy index limit
// exceeded." for more than 2^31 - 1 tiles and "Terrain hierarchy leaf layout
// mismatch." when the grid does not match the lattice or names no node.
VANTREL_VIEWER3D_EXPORT void buildTerrainLodHierarchy(TerrainMesh& mesh, std::vector<std::int32_t>& leafGrid,
                                                      int columns, int rows, const TerrainGrid& samples,
                                                      const TerrainImageryPlacement& imagery,
                                                      const LoadControl& control);

} // namespace Vantrel3D
