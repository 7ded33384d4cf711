#pragma once

// GDAL access shared by the scene layer code that reads polygon sources.

#include "formats/gdal/common/GdalHandles.h"

#include <QJsonObject>

namespace Vantrel3D::GlobeRuntime::SceneSource {

using Vantrel::Formats::Common::Gdal::GdalDatasetPtr;
using Vantrel::Formats::Common::Gdal::OgrFeaturePtr;
using Vantrel::Formats::Common::Gdal::OgrGeometryPtr;
using Vantrel::Formats::Common::Gdal::OgrSpatialReferencePtr;

// Registers every GDAL driver under the process-wide registration lock, then
// opens the vector dataset at `path`; null when nothing opens it.
GdalDatasetPtr openVectorSource(const QString& path);

// The settings' "sourceLayer" as a layer index: its whole part, 0 for
// negative or missing values.
int sourceLayerIndex(const QJsonObject& settings);

// The layer at `index`, or null when the dataset has no such layer.
OGRLayer* layerAt(GDALDataset& dataset, int index);

// The text of a set, non-null field as UTF-8 decoded text.
QString fieldText(const OGRFeature& feature, int field);

} // namespace Vantrel3D::GlobeRuntime::SceneSource
