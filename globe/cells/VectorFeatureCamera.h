#pragma once

// A camera that frames one feature of a streamed layer, looking straight down
// on the centre of its vertices from far enough to show them all.

#include "globe/tiles/SurfaceCamera.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <optional>

namespace Vantrel3D::GlobeRuntime {

struct VectorLayerState;

// Nothing when the layer's content holds no vertex of the feature.
VANTREL_GLOBE_EXPORT std::optional<SurfaceCamera> vectorFeatureCamera(
    const VectorLayerState& layer, const QString& featureKey);

} // namespace Vantrel3D::GlobeRuntime
