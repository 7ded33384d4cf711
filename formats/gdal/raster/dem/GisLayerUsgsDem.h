#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Dem {

// USGS DEM raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerUsgsDem : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerUsgsDem(const QString& path);
    ~GisLayerUsgsDem() override;
};

} // namespace Vantrel::Formats::Raster::Dem
