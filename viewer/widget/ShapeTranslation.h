#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "vantrel.viewer_export.h"

#include <memory>

namespace Vantrel::Viewer {

// A copy of a point, polyline or polygon shifted by (dx, dy); null for any
// other shape type or when the shape cannot be cloned. Used by the feature
// move and its preview.
VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Shapes::GisShape>
translatedShapeCopy(const Core::Shapes::GisShape& shape, double dx, double dy);

} // namespace Vantrel::Viewer
