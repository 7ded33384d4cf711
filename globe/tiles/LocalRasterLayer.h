#pragma once

// A local image raster on the globe: opened through GDAL (optionally as a
// view of three chosen bands), it serves Web Mercator colour tiles warped
// from the raster's own coordinate system on demand.

#include "globe/tiles/LocalDemResult.h"
#include "vantrel.globe_export.h"

#include <QString>

#include <array>

namespace Vantrel3D::GlobeRuntime {

// `bands` are the 1-based bands shown as red, green and blue; (0, 0, 0)
// shows the file with its own bands. Never throws for a bad file or band
// choice: `error` then holds the reason and the reader is empty. The reader
// is already wrapped by cachedLayerReader with the result's status; the band
// view's temporary folder lives as long as any copy of the reader.
VANTREL_GLOBE_EXPORT LocalDemResult openLocalRaster(const QString& path, std::array<int, 3> bands = {0, 0, 0});

} // namespace Vantrel3D::GlobeRuntime
