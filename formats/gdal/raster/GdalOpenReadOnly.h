#pragma once

#include <QString>

class GDALDataset;

// Its own unit: the read-only scope opens through it, while the other
// raster helpers start the runtime that the scope hooks into.
namespace Vantrel::Formats::Common::Gdal::RasterSupport {

// Path in the local 8-bit encoding, as the providers hand it to GDAL.
GDALDataset* openReadOnly(const QString& path);

} // namespace Vantrel::Formats::Common::Gdal::RasterSupport
