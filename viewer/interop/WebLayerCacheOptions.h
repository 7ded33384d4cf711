#pragma once

#include "vantrel.viewer_export.h"

namespace Vantrel::Formats::Raster::Xyz {
class GisLayerXYZ;
} // namespace Vantrel::Formats::Raster::Xyz

namespace Vantrel::Viewer::Interop {

// Switches the tiled web layer's local cache and, for a directory that is not
// blank after trimming (null counts as blank), sets its cache folder. Throws
// std::invalid_argument for text units that are no Unicode scalar.
VANTREL_VIEWER_EXPORT void applyWebLayerCacheOptions(Formats::Raster::Xyz::GisLayerXYZ& layer, bool enabled,
                                                     const wchar_t* cacheDirectory);

} // namespace Vantrel::Viewer::Interop
