#pragma once

#include "vantrel.viewer_export.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Vantrel::Core::Layers {
class GisLayer;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Interop {

// The self-contained description of the layer at `index`: always complete,
// with "isValid" false and empty values for a null viewer or a position
// without a layer ("index" is the position as asked for).
// Features of a vector layer as its source counts them (a GDAL layer asks its
// data source); 0 for null or non-vector layers.
VANTREL_VIEWER_EXPORT int layerFeatureCount(const Core::Layers::GisLayer* layer);
VANTREL_VIEWER_EXPORT QJsonObject layerInfoObject(const GisViewer* viewer, int index);
// One object per position, top first; empty for a null viewer.
VANTREL_VIEWER_EXPORT QJsonArray layersInfoArray(const GisViewer* viewer);

} // namespace Vantrel::Viewer::Interop
