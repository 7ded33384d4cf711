#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>

namespace Vantrel::Core::Shapes {
class GisShapePoint;
class GisShapePolyline;
} // namespace Vantrel::Core::Shapes

namespace Vantrel3D {

struct LayerPlacement;
struct SourceGeometry;
struct SourceVertex;
struct TerrainGrid;
class TerrainCellTable;
struct TerrainMesh;

// Places one WGS84 vertex of a vector feature in the local frame: (x east,
// y south, height term), the height term being above the terrain in the
// Clamp and Relative modes and absolute in the Absolute mode.
using VectorVertexPlacer = std::function<Vec3d(const Vantrel::Core::Shapes::GisShapePoint& point,
                                               const SourceVertex& vertex, const LayerPlacement& placement,
                                               const TerrainGrid& grid)>;

// Whether a road's "tunnel" attribute marks it as a tunnel: exactly "T" or
// "yes" (case-sensitive).
VANTREL_VIEWER3D_EXPORT bool isTunnelRoad(const QHash<QString, QVariant>& attributes);

// Ribbon width in metres of a road class ("fclass" text, case-sensitive).
VANTREL_VIEWER3D_EXPORT double roadClassWidth(const QString& roadClass);

// Appends the ribbon triangles of one road to mesh.vertices: every segment in
// pieces of at most 5 m of the class width, each draped at its four corners,
// in road colour with material 2. Tunnels ("tunnel" exactly "T" or "yes") are
// left out in the Clamp mode only. `road` holds the WGS84 vertices, `geometry`
// the same vertices with their source Z, part by part; `place` places each
// vertex; `cells`, when given, is the grid's table for the terrain lookups.
// Returns whether vertices were added. Throws std::runtime_error for a
// segment of 100000 pieces or more, and in the Relative and Absolute modes
// for a corner without terrain; std::invalid_argument when the geometry's
// parts do not match the road's. What `place` and the triangle append throw
// passes through; vertices appended before a throw stay in the mesh.
VANTREL_VIEWER3D_EXPORT bool buildRoadMesh(const Vantrel::Core::Shapes::GisShapePolyline& road,
                                           const SourceGeometry& geometry, const LayerPlacement& placement,
                                           const TerrainGrid& grid, TerrainMesh& mesh,
                                           const VectorVertexPlacer& place,
                                           const TerrainCellTable* cells = nullptr);

// The most vertices buildRoadMesh can append for the road: six per piece of
// every segment it would drape. Places the vertices as buildRoadMesh does and
// throws what it throws for them and for the segments.
VANTREL_VIEWER3D_EXPORT std::uint64_t roadVertexBound(const Vantrel::Core::Shapes::GisShapePolyline& road,
                                                      const SourceGeometry& geometry,
                                                      const LayerPlacement& placement, const TerrainGrid& grid,
                                                      const VectorVertexPlacer& place);

// The same with the scene's own vertex placement, placeVectorVertex.
VANTREL_VIEWER3D_EXPORT bool buildRoadMesh(const Vantrel::Core::Shapes::GisShapePolyline& road,
                                           const SourceGeometry& geometry, const LayerPlacement& placement,
                                           const TerrainGrid& grid, TerrainMesh& mesh);

} // namespace Vantrel3D
