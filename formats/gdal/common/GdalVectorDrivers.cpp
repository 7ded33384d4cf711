#include "formats/gdal/common/GdalVectorDrivers.h"

#include "formats/gdal/common/GdalConfiguration.h"

#include <cpl_conv.h>
#include <gdal_priv.h>

#include <QByteArray>

#include <mutex>

namespace Vantrel::Formats::Common::Gdal {

void registerGdalVectorDrivers()
{
    configureGdalDriverPath();
    // Registering scans every plug-in folder, which cost more than many
    // opens it came before: it runs again only when the folders changed or
    // the drivers were dropped since (GDALDestroyDriverManager).
    static std::mutex mutex;
    static bool registered = false;
    static QByteArray registeredPath;
    const std::lock_guard<std::mutex> lock(mutex);
    const QByteArray path(CPLGetConfigOption("GDAL_DRIVER_PATH", ""));
    if (registered && path == registeredPath && GetGDALDriverManager()->GetDriverCount() > 0)
        return;
    registerGdalDrivers();
    registered = true;
    registeredPath = path;
}

} // namespace Vantrel::Formats::Common::Gdal
