#pragma once

// A local DEM file on the globe: opened through GDAL without reading pixels,
// it serves Web Mercator Terrarium elevation tiles resampled from the DEM's
// own coordinate system, block by block on demand.

#include "globe/tiles/LocalDemResult.h"
#include "vantrel.globe_export.h"

#include <QString>

#include <atomic>

namespace Vantrel3D::GlobeRuntime {

// Never throws for a bad file or argument: `error` then holds the reason and
// the reader is empty. A stored value v is a height of
// v x metresPerUnit + offsetMetres metres. The reader is already wrapped by
// cachedLayerReader with the result's status; it reads one tile at a time.
// With `cancelled` (may be null) the height range is read window by window
// and a raised flag ends the open between windows with the provider's "GDAL
// elevation open was cancelled.".
VANTREL_GLOBE_EXPORT LocalDemResult openLocalDem(const QString& path, double metresPerUnit = 1.0,
                                                 double offsetMetres = 0.0,
                                                 const std::atomic<bool>* cancelled = nullptr);

} // namespace Vantrel3D::GlobeRuntime
