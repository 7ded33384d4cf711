#include "viewer/interop/WebLayerCacheOptions.h"

#include "formats/web/xyz/GisLayerXYZ.h"

#include <QString>

namespace Vantrel::Viewer::Interop {

void applyWebLayerCacheOptions(Formats::Raster::Xyz::GisLayerXYZ& layer, bool enabled, const wchar_t* cacheDirectory)
{
    layer.setLocalCacheEnabled(enabled);
    const QString directory = cacheDirectory ? QString::fromWCharArray(cacheDirectory).trimmed() : QString();
    if (!directory.isEmpty())
        layer.setCacheDirectory(directory);
}

} // namespace Vantrel::Viewer::Interop
