#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/scene/BuildingHeight.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <array>

namespace Vantrel::Core::Shapes {
class GisShapePoint;
}

namespace Vantrel3D {

struct LayerPlacement;
struct SourceVertex;
struct TerrainGrid;

// Where road and building vertices go in the scene's local frame, and how
// tall a building is. Pure functions; failures are std::runtime_error and end
// the whole load.

// The height value of one vertex under `placement`: 0 when clamped, else the
// source Z (when taken) in metres plus the layer offset.
VANTREL_VIEWER3D_EXPORT double placementHeight(const LayerPlacement& placement, const SourceVertex& vertex);

// `point` holds longitude (x) and latitude (y) in degrees. Returns (east,
// -north, up) for absolute placement, else (east, -north, height above the
// terrain); the builders add the terrain height in the second case.
VANTREL_VIEWER3D_EXPORT Vec3d placeVectorVertex(const Vantrel::Core::Shapes::GisShapePoint& point,
                                                const SourceVertex& vertex, const LayerPlacement& placement,
                                                const TerrainGrid& grid);

// (east, -north) of a WGS84 position at the terrain height interpolated from
// the grid's samples, height 0 outside the grid or over missing samples.
VANTREL_VIEWER3D_EXPORT std::array<double, 2> terrainHorizontalPosition(const TerrainGrid& grid, double longitude,
                                                                       double latitude);

// Height from "height", else "building:levels" x 3 m, else the default.
VANTREL_VIEWER3D_EXPORT BuildingHeight featureBuildingHeight(const QHash<QString, QVariant>& attributes,
                                                            double defaultHeight);

} // namespace Vantrel3D
