#pragma once

// Globe tile readers over the 3D library's WMS and WMTS imagery settings:
// each call fetches on its own network fetcher (15 s in total), so readers
// may run on several tile-source workers at once.

#include "globe/tiles/TileReader.h"
#include "vantrel.globe_export.h"
#include "viewer3d/imagery/WmsImagery.h"
#include "viewer3d/imagery/WmtsImagery.h"

#include <QString>

namespace Vantrel3D {

// `cacheRoot` is the persistent tile cache folder of the fetchers (empty:
// the default). Both validate the settings first; their errors propagate.
VANTREL_GLOBE_EXPORT ::TileReader globeWmsReader(const WmsImagery& settings, const QString& cacheRoot);

// Past the service's deepest tile matrix the reader enlarges part of the
// deepest covering tile; a key no matrix covers gives a transparent tile
// without a request.
VANTREL_GLOBE_EXPORT ::TileReader globeWmtsReader(const WmtsImagery& settings, const QString& cacheRoot);

} // namespace Vantrel3D
