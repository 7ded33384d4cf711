#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Dem {

// Arc/Info ASCII grid raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerArcInfoAsciiGrid : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerArcInfoAsciiGrid(const QString& path);
    ~GisLayerArcInfoAsciiGrid() override;
};

} // namespace Vantrel::Formats::Raster::Dem
