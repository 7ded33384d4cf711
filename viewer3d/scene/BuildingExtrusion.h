#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/BuildingHeight.h"

#include <cstdint>
#include <optional>

namespace Vantrel::Core::Shapes {
class GisShapePolygon;
}

namespace Vantrel3D {

struct LayerPlacement;
struct SourceGeometry;
struct TerrainGrid;
class TerrainCellTable;
struct TerrainMesh;

// Turns one building footprint into closed blocks appended to mesh.vertices:
// a flat roof at the highest base of each outer ring plus the building height,
// and walls down to the base along every ring (0.5 m into the ground when
// clamped). `footprint` holds WGS84 rings, `geometry` the same vertices with
// their source Z, part by part. Holes come from odd-even containment, not from
// the geometry's polygon structure. Sets `buildingHeight` and counts a default
// height in mesh.defaultHeightBuildingCount. Returns whether vertices were
// added. Throws std::runtime_error for a vertex without a base outside the
// Clamp mode, for two bases of one XY position 1e-6 m or more apart and for an
// unusable default height; std::invalid_argument when the geometry's parts do
// not match the footprint's. Vertices appended before a throw stay. `cells`,
// when given, is the grid's table for the terrain lookups.
VANTREL_VIEWER3D_EXPORT bool extrudeBuilding(const Vantrel::Core::Shapes::GisShapePolygon& footprint,
                                             const SourceGeometry& geometry, const LayerPlacement& placement,
                                             const TerrainGrid& grid, double defaultHeight, TerrainMesh& mesh,
                                             std::optional<BuildingHeight>& buildingHeight,
                                             const TerrainCellTable* cells = nullptr);

// The most vertices extrudeBuilding can append for the footprint: for P
// points in R rings, roofs of at most P + 2R triangles (a triangulation of
// n points around h holes has n + 2h - 2) and two wall triangles per point.
VANTREL_VIEWER3D_EXPORT std::uint64_t buildingVertexBound(const Vantrel::Core::Shapes::GisShapePolygon& footprint);

} // namespace Vantrel3D
