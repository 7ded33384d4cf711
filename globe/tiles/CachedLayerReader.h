#pragma once

// Wraps a local layer's reader with a 64-tile least-recently-used cache and
// the layer's read counters. A read failure (an exception, or a tile of the
// wrong size or key) is recorded in status->error and answered with a blank
// (fully transparent) tile; from then on the layer is never read again and
// every call returns a blank tile. The returned function never throws and is
// safe to call from all workers of a source at once; its copies share the
// cache and the status.

#include "globe/tiles/LayerReadStatus.h"
#include "globe/tiles/TileReader.h"
#include "vantrel.globe_export.h"

#include <memory>

namespace Vantrel3D::GlobeRuntime {

VANTREL_GLOBE_EXPORT TileReader cachedLayerReader(TileReader reader, std::shared_ptr<LayerReadStatus> status);

} // namespace Vantrel3D::GlobeRuntime
