#pragma once

// Globe elevation tiles from a georeferenced local DEM in any coordinate
// system: heights above the ellipsoid in metres, Terrarium-encoded; pixels
// without a height are (128, 0, 0, 0).

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/TileKey.h"
#include "globe/tiles/TileReader.h"
#include "vantrel.globe_export.h"
#include "viewer3d/geometry/HeightReference.h"

#include <QString>

#include <atomic>

namespace Vantrel3D {

// Key: XYZ, levels 0 to 18. Throws std::runtime_error on failure (a height
// the encoding cannot hold fails the whole tile); returns key (0, 0, 0)
// without bytes once `cancelled` is seen. Opens its own provider, so calls
// may run on several threads at once.
VANTREL_GLOBE_EXPORT ::DecodedTile readGlobeElevation(const QString& path, const HeightReference& reference,
                                                      ::TileKey key, const std::atomic<bool>& cancelled);

// Refuses an unknown datum, and an orthometric one without a geoid grid.
VANTREL_GLOBE_EXPORT ::TileReader globeElevationReader(const QString& path, const HeightReference& reference);

} // namespace Vantrel3D
