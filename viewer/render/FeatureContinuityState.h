#pragma once

#include "core/foundation/shapes/GisExtent.h"

#include <QHash>

namespace Vantrel::Viewer::Rendering {

// What the feature continuity log remembers of a layer's last full frame.
// The feature map is implicitly shared with the frame's metrics, so storing
// it costs no copy.
struct FeatureContinuityState {
    int generation = 0;
    Core::Shapes::GisExtent extent;
    QHash<qint64, Core::Shapes::GisExtent> features;
};

} // namespace Vantrel::Viewer::Rendering
