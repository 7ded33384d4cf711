#include "formats/gdal/raster/GdalOpenReadOnly.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/common/GdalHandles.h"

namespace Vantrel::Formats::Common::Gdal::RasterSupport {

GDALDataset* openReadOnly(const QString& path)
{
    // The guard's reason, when it refuses the path, is GDAL's last error.
    if (refuseBlockingDatasetPath(path))
        return nullptr;
    // GDAL's words on a damaged file go to the caller's watch or the log,
    // never to the console.
    const GdalErrorWatch watch(path);
    return GDALDataset::FromHandle(GDALOpen(path.toLocal8Bit().constData(), GA_ReadOnly));
}

} // namespace Vantrel::Formats::Common::Gdal::RasterSupport
