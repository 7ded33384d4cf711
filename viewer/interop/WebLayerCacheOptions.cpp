#include "viewer/interop/WebLayerCacheOptions.h"

#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include <QString>

namespace Vantrel::Viewer::Interop {

void applyWebLayerCacheOptions(Formats::Raster::Xyz::GisLayerXYZ& layer, bool enabled, const wchar_t* cacheDirectory)
{
    layer.setLocalCacheEnabled(enabled);
    const QString directory = hostText(cacheDirectory).trimmed();
    if (!directory.isEmpty())
        layer.setCacheDirectory(directory);
}

} // namespace Vantrel::Viewer::Interop
