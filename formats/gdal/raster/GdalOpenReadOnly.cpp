#include "formats/gdal/raster/GdalOpenReadOnly.h"

#include "core/foundation/serialization/PlainFileSource.h"

#include <gdal_priv.h>

namespace Vantrel::Formats::Common::Gdal::RasterSupport {

GDALDataset* openReadOnly(const QString& path)
{
    // A FIFO or device at the name, beside it (an ".ovr", say) or among a
    // VRT's sources would block GDAL's open for good. The reason becomes
    // GDAL's last error, where callers look for one.
    const QString refusal = Core::Serialization::PlainFileSource::datasetPathRefusal(path);
    if (!refusal.isEmpty()) {
        CPLError(CE_Failure, CPLE_OpenFailed, "%s", refusal.toUtf8().constData());
        return nullptr;
    }
    return GDALDataset::FromHandle(GDALOpen(path.toLocal8Bit().constData(), GA_ReadOnly));
}

} // namespace Vantrel::Formats::Common::Gdal::RasterSupport
