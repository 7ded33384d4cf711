#include "formats/gdal/raster/mrsid/GisLayerMrSID.h"

#include "formats/gdal/raster/GdalRasterDriverCheck.h"

namespace Vantrel::Formats::Raster::MrSid {

GisLayerMrSID::GisLayerMrSID(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerMrSID::~GisLayerMrSID() = default;

namespace {

void requireMrSidDriver()
{
    Common::Gdal::requireGdalDriver(QStringLiteral("MrSID"),
                                    QStringLiteral("Cannot open MrSID raster because the GDAL MrSID driver is not "
                                                   "available. Package gdal_MrSID.dll and the MrSID runtime DLLs."));
}

} // namespace

void GisLayerMrSID::open()
{
    requireMrSidDriver();
    GisLayerGdalRaster::open();
}

void GisLayerMrSID::open(const std::function<void(int)>& progress)
{
    requireMrSidDriver();
    GisLayerGdalRaster::open(progress);
}

} // namespace Vantrel::Formats::Raster::MrSid
