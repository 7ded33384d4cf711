#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Jpeg {

// JPEG raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerJPEG : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerJPEG(const QString& path);
    ~GisLayerJPEG() override;
};

} // namespace Vantrel::Formats::Raster::Jpeg
