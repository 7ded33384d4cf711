#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Dem {

// SRTM HGT elevation raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerSrtmHgt : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerSrtmHgt(const QString& path);
    ~GisLayerSrtmHgt() override;
};

} // namespace Vantrel::Formats::Raster::Dem
