#include "formats/gdal/raster/GdalRasterDriverCheck.h"

#include "formats/gdal/common/GdalConfiguration.h"

#include <gdal.h>

#include <stdexcept>

namespace Vantrel::Formats::Common::Gdal {

void requireGdalDriver(const QString& driverName, const QString& message)
{
    configureGdalDriverPath();
    registerGdalDrivers();
    if (GDALGetDriverByName(driverName.toUtf8().constData()) == nullptr)
        throw std::runtime_error(message.toUtf8().toStdString());
}

} // namespace Vantrel::Formats::Common::Gdal
