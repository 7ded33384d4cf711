#pragma once

#include "vantrel.viewer_export.h"

#include <QString>

namespace Vantrel::Core::Layers {
class GisLayer;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Viewer::Interop {

// Saves a vector layer as an ESRI Shapefile at `path` (trimmed). True only
// when this call wrote the file: a save that fails over an older file at the
// same path answers false. Never throws.
VANTREL_VIEWER_EXPORT bool saveLayerAsShapefile(const Core::Layers::GisLayer* layer, const QString& path);

} // namespace Vantrel::Viewer::Interop
