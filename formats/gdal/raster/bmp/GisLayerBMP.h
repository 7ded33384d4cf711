#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Bmp {

// BMP raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerBMP : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerBMP(const QString& path);
    ~GisLayerBMP() override;
};

} // namespace Vantrel::Formats::Raster::Bmp
