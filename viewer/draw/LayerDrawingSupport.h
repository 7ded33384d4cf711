#pragma once

#include "viewer/data/GisFeatureGeometry.h"
#include "vantrel.viewer_export.h"

#include <QStringList>

namespace Vantrel::Core::Layers {
class GisLayer;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Core::Shapes {
class GisShape;
} // namespace Vantrel::Core::Shapes

namespace Vantrel::Viewer {

// The attribute fields that drawing the layer reads: the label field and
// the label priority field while labels are shown, then the renderer's
// classified field(s). Trimmed, blanks left out, no case-insensitive
// duplicates (the first spelling stays).
VANTREL_VIEWER_EXPORT QStringList requiredAttributeFieldNames(const Core::Layers::GisLayer& layer);

// Library-internal: a shape as the label collector's flat geometry. Every
// polygon counts as shape type 5; empty parts are left out.
FeatureSources::GisFeatureGeometry featureGeometryFromShape(const Core::Shapes::GisShape& shape);

} // namespace Vantrel::Viewer
