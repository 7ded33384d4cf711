#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Tiff {

// TIFF and GeoTIFF raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerTIFF : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerTIFF(const QString& path);
    ~GisLayerTIFF() override;
};

} // namespace Vantrel::Formats::Raster::Tiff
