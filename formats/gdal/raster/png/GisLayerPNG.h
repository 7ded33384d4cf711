#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Png {

// PNG raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerPNG : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerPNG(const QString& path);
    ~GisLayerPNG() override;
};

} // namespace Vantrel::Formats::Raster::Png
