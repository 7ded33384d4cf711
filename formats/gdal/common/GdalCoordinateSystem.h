#pragma once

#include "core/foundation/coordinatesystems/CoordinateSystem.h"

#include <QString>

#include <memory>

class OGRSpatialReference;

// Library-internal: a dataset's coordinate system as a system of ours, the
// same way for vector layers and rasters.
namespace Vantrel::Formats::Common::Gdal {

// `reference` through the same restricted text parser as user input. Null
// for WGS 84 in either axis order (the layer's own EPSG:4326 stays) and for
// no system; `refused` tells a system that was there but whose text could
// not be taken (one naming a file, say).
std::shared_ptr<Core::CoordinateSystems::CoordinateSystem> coordinateSystemOf(const OGRSpatialReference* reference,
                                                                              bool& refused);

// The same for a dataset's WKT; `refused` also when GDAL cannot parse it.
std::shared_ptr<Core::CoordinateSystems::CoordinateSystem> coordinateSystemOfWkt(const QString& wkt, bool& refused);

} // namespace Vantrel::Formats::Common::Gdal
