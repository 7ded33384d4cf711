#pragma once

#include "formats/gdal/common/GdalVectorOpenResult.h"
#include "vantrel.viewer3d_export.h"

#include <QString>

namespace Vantrel3D {

// Moves the polylines and polygons of `dataset`, read from `path`, to WGS84
// longitude and latitude in degrees, in place, through the ".prj" file beside
// it (complete base name, so "a.b.shp" looks for "a.b.prj"). A dataset
// already in WGS84 is left untouched. Throws std::runtime_error naming `path`
// for a missing or unrecognised ".prj" file and for a point that cannot be
// transformed; points before it stay transformed.
VANTREL_VIEWER3D_EXPORT void reprojectToWgs84(const QString& path, GdalVectorOpenResult& dataset);

} // namespace Vantrel3D
