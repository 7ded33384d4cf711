#pragma once

#include "vantrel.viewer_export.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Interop {

// The self-contained description of the layer at `index`: always complete,
// with "isValid" false and empty values for a null viewer or a position
// without a layer ("index" is the position as asked for).
VANTREL_VIEWER_EXPORT QJsonObject layerInfoObject(const GisViewer* viewer, int index);
// One object per position, top first; empty for a null viewer.
VANTREL_VIEWER_EXPORT QJsonArray layersInfoArray(const GisViewer* viewer);

} // namespace Vantrel::Viewer::Interop
