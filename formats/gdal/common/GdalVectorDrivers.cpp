#include "formats/gdal/common/GdalVectorDrivers.h"

#include "formats/gdal/common/GdalConfiguration.h"

namespace Vantrel::Formats::Common::Gdal {

void registerGdalVectorDrivers()
{
    configureGdalDriverPath();
    registerGdalDrivers();
}

} // namespace Vantrel::Formats::Common::Gdal
