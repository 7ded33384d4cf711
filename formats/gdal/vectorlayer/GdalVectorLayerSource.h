#pragma once

#include "formats/gdal/common/GdalHandles.h"

#include <QString>

// Library-internal: how the GDAL vector layer opens its dataset and which of
// the dataset's layers (the source layer range) its rows run over.
namespace Vantrel::Formats::Common::Gdal {

// Opens `path` the way the layer reads it: workbooks through their virtual
// dataset, GTFS feeds through the GTFS driver, CSV files with geometry-column
// detection. Null when GDAL opens nothing (or a workbook's VRT cannot be made).
GdalDatasetPtr openLayerSourceDataset(const QString& path, unsigned int extraFlags = 0);

// The dataset path GDAL is given for `path`; empty when it cannot be made.
QString layerSourceDatasetPath(const QString& path);

// [first, end) over the dataset's layers: only `sourceLayerIndex` when it is
// 0 or more, else every layer.
struct GdalLayerRange {
    int first = 0;
    int end = 0;
    bool contains(int index) const { return index >= first && index < end; }
};
GdalLayerRange sourceLayerRange(GDALDataset* dataset, int sourceLayerIndex);

// A feature has a row when its geometry is present and not empty.
inline bool featureHasRow(const OGRFeature& feature)
{
    const OGRGeometry* geometry = feature.GetGeometryRef();
    return geometry != nullptr && !geometry->IsEmpty();
}

} // namespace Vantrel::Formats::Common::Gdal
