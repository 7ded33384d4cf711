#include "formats/gdal/vector/common/VectorSourceLayers.h"

#include "formats/gdal/common/GdalHandles.h"

#include <ogrsf_frmts.h>

namespace Vantrel::Formats::Vector {

using Common::Gdal::GdalDatasetPtr;
using Common::Gdal::OgrFeaturePtr;

QList<VectorSourceLayerEntry> VectorSourceLayers::list(const QString& path, const char* const* allowedDrivers,
                                                       const std::function<bool(OGRLayer&)>& keep)
{
    QList<VectorSourceLayerEntry> entries;
    const GdalDatasetPtr dataset = Common::Gdal::openGdalVectorDataset(path, 0, allowedDrivers);
    if (!dataset)
        return entries;
    const int layerCount = dataset->GetLayerCount();
    for (int i = 0; i < layerCount; ++i) {
        OGRLayer* layer = dataset->GetLayer(i);
        if (layer == nullptr || OGR_GT_Flatten(layer->GetGeomType()) == wkbNone)
            continue;
        if (keep && !keep(*layer))
            continue;
        const char* name = layer->GetName();
        VectorSourceLayerEntry entry;
        entry.index = i;
        entry.name = (name != nullptr && *name != '\0') ? QString::fromUtf8(name)
                                                         : QStringLiteral("Layer %1").arg(i + 1);
        entries.append(entry);
    }
    return entries;
}

bool VectorSourceLayers::hasFeatureWithGeometry(OGRLayer& layer)
{
    const GIntBig count = layer.GetFeatureCount(FALSE);
    if (count >= 0)
        return count > 0;
    layer.ResetReading();
    bool found = false;
    while (!found) {
        const OgrFeaturePtr feature(layer.GetNextFeature());
        if (!feature)
            break;
        const OGRGeometry* geometry = feature->GetGeometryRef();
        found = geometry != nullptr && !geometry->IsEmpty();
    }
    layer.ResetReading();
    return found;
}

} // namespace Vantrel::Formats::Vector
