#include "formats/gdal/raster/ecw/GisLayerECW.h"

#include "formats/gdal/raster/GdalRasterDriverCheck.h"

#include <QFileInfo>

namespace Vantrel::Formats::Raster::Ecw {

GisLayerECW::GisLayerECW(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerECW::~GisLayerECW() = default;

namespace {

// JPEG 2000 files need the ECW SDK's own JPEG 2000 driver.
QString requiredDriver(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool jpeg2000 = suffix == QLatin1String("jp2") || suffix == QLatin1String("j2k")
                          || suffix == QLatin1String("j2c") || suffix == QLatin1String("jpc");
    return jpeg2000 ? QStringLiteral("JP2ECW") : QStringLiteral("ECW");
}

} // namespace

void GisLayerECW::open()
{
    open(std::function<void(int)>());
}

void GisLayerECW::open(const std::function<void(int)>& progress)
{
    const QString driver = requiredDriver(path());
    Common::Gdal::requireGdalDriver(
        driver, QStringLiteral("Cannot open raster because the GDAL %1 driver is not available. Package "
                               "gdal_ECW_JP2ECW.dll and the ECW runtime DLLs.")
                    .arg(driver));
    GisLayerGdalRaster::open(progress);
}

} // namespace Vantrel::Formats::Raster::Ecw
