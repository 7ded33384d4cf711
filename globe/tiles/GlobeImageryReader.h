#pragma once

// Globe colour tiles from a georeferenced local raster in any coordinate
// system: one window read per tile, bilinear with alpha, composited over the
// globe's background colour (45, 65, 90).

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/TileKey.h"
#include "globe/tiles/TileReader.h"
#include "vantrel.globe_export.h"

#include <QString>

#include <array>
#include <atomic>

namespace Vantrel3D {

// Key: XYZ, levels 0 to 18. `bounds` (west, south, east, north in degrees)
// replaces the key's extent when not null. Throws std::runtime_error on
// failure; returns key (0, 0, 0) without bytes once `cancelled` is seen.
// Opens its own provider, so calls may run on several threads at once.
VANTREL_GLOBE_EXPORT ::DecodedTile readGlobeImagery(const QString& path, ::TileKey key,
                                                    const std::atomic<bool>& cancelled,
                                                    const std::array<double, 4>* bounds = nullptr);

VANTREL_GLOBE_EXPORT ::TileReader globeImageryReader(const QString& path);

} // namespace Vantrel3D
