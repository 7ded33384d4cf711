#pragma once

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::MrSid {

// MrSID raster; GDAL picks the driver that recognises the file.
class VANTREL_FORMATS_EXPORT GisLayerMrSID : public Common::Gdal::GisLayerGdalRaster {
public:
    explicit GisLayerMrSID(const QString& path);
    ~GisLayerMrSID() override;

    // Checks that GDAL has the plug-in driver first; throws std::runtime_error
    // naming the missing driver.
    void open() override;
    void open(const std::function<void(int)>& progress) override;
};

} // namespace Vantrel::Formats::Raster::MrSid
