#pragma once

#include "core/spatial/index/SpatialIndexType.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "vantrel.viewer_export.h"

#include <QString>

namespace Vantrel::Viewer::Interop {

// Load options from the options JSON of the file functions: the defaults with
// the viewer's index type, and every well-typed key applied. Blank, malformed
// or non-object text keeps the defaults. An index type outside 0..3 becomes 1.
VANTREL_VIEWER_EXPORT Loading::LayerLoadOptions loadOptionsFromJson(const QString& text,
                                                                    Core::Spatial::SpatialIndexType viewerType);

} // namespace Vantrel::Viewer::Interop
