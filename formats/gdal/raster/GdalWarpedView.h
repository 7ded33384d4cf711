#pragma once

#include <gdal_priv.h>

namespace Vantrel::Formats::Common::Gdal {

// A warped virtual dataset of a raster in another coordinate system, made as
// GDALAutoCreateWarpedVRT makes it (bilinear, exact transformation, the
// source's no-data values), on a grid that covers the whole raster. GDAL's
// suggested grid keeps square pixels and rounds their count, so its right
// and bottom edges may fall up to half a pixel short of the raster's: a world
// image then ended short of 180 degrees east, and the output pixels beyond
// stayed transparent, a seam where it meets its own west edge.
class GdalWarpedView {
public:
    // Null when GDAL cannot transform `source` to `targetWkt` or refuses the view.
    static GDALDataset* create(GDALDataset& source, const char* targetWkt);
};

} // namespace Vantrel::Formats::Common::Gdal
