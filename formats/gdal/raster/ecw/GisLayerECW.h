#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Ecw {

// ECW and JPEG 2000 raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerECW : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerECW(const QString& path);
    ~GisLayerECW() override;

    // Checks that GDAL has the plug-in driver first; throws std::runtime_error
    // naming the missing driver.
    void open() override;
    void open(const std::function<void(int)>& progress) override;
};

} // namespace Vantrel::Formats::Raster::Ecw
