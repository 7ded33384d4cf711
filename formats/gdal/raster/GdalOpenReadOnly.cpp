#include "formats/gdal/raster/GdalOpenReadOnly.h"

#include "formats/gdal/common/GdalHandles.h"

namespace Vantrel::Formats::Common::Gdal::RasterSupport {

GDALDataset* openReadOnly(const QString& path)
{
    // The guard's reason, when it refuses the path, is GDAL's last error.
    if (refuseBlockingDatasetPath(path))
        return nullptr;
    return GDALDataset::FromHandle(GDALOpen(path.toLocal8Bit().constData(), GA_ReadOnly));
}

} // namespace Vantrel::Formats::Common::Gdal::RasterSupport
