#include "globe/scene/SceneSource.h"
#include "core/foundation/serialization/Utf8Text.h"

#include "formats/gdal/common/GdalVectorDrivers.h"
#include "viewer3d/scene/GdalRegistrationMutex.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace Vantrel3D::GlobeRuntime::SceneSource {

GdalDatasetPtr openVectorSource(const QString& path)
{
    {
        std::lock_guard<std::mutex> lock(gdalRegistrationMutex());
        Vantrel::Formats::Common::Gdal::registerGdalVectorDrivers();
    }
    return Vantrel::Formats::Common::Gdal::openGdalVectorDataset(path);
}

int sourceLayerIndex(const QJsonObject& settings)
{
    const double value = settings.value(QLatin1String("sourceLayer")).toDouble(0.0);
    if (!(value >= 1.0))
        return 0;
    // Beyond any layer count; GDAL then reports the layer as missing.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(std::floor(value));
}

OGRLayer* layerAt(GDALDataset& dataset, int index)
{
    if (index < 0 || index >= dataset.GetLayerCount())
        return nullptr;
    return dataset.GetLayer(index);
}

QString fieldText(const OGRFeature& feature, int field)
{
    return Vantrel::Core::Serialization::Utf8Text::decode(feature.GetFieldAsString(field));
}

} // namespace Vantrel3D::GlobeRuntime::SceneSource
