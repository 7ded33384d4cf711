#include "formats/gdal/vectorlayer/GdalVectorLayerSource.h"

#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/common/GdalVectorPaths.h"

#include <stdexcept>

namespace Vantrel::Formats::Common::Gdal {

QString layerSourceDatasetPath(const QString& path)
{
    try {
        return gdalVectorDatasetPath(path);
    } catch (const std::exception&) {
        return QString();
    }
}

GdalDatasetPtr openLayerSourceDataset(const QString& path, unsigned int extraFlags)
{
    registerGdalVectorDrivers();
    const QString datasetPath = layerSourceDatasetPath(path);
    if (datasetPath.isEmpty())
        return GdalDatasetPtr();
    const CslPtr options = csvOpenOptions(datasetPath);
    return openGdalVectorDataset(datasetPath, extraFlags, nullptr, options.get());
}

GdalLayerRange sourceLayerRange(GDALDataset* dataset, int sourceLayerIndex)
{
    if (dataset == nullptr)
        return {};
    if (sourceLayerIndex >= 0)
        return {sourceLayerIndex, sourceLayerIndex + 1};
    return {0, dataset->GetLayerCount()};
}

} // namespace Vantrel::Formats::Common::Gdal
