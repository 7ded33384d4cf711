#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Dem {

// DTED elevation raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerDted : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerDted(const QString& path);
    ~GisLayerDted() override;
};

} // namespace Vantrel::Formats::Raster::Dem
