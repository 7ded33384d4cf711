#pragma once

#include "core/foundation/shapes/GisExtent.h"

#include <cstdint>

namespace Vantrel::Viewer::FeatureSources {

// What a reader asks of a feature source: a window and, for display, how
// coarse the geometry may be.
struct GisFeatureRequest {
    Core::Shapes::GisExtent extent; // empty: no spatial filter
    std::int32_t detailMode = 0;    // 0 full geometry, 1 display detail
    double unitsPerPixel = 0.0;
    double minimumPixelSize = 1.5;
};

} // namespace Vantrel::Viewer::FeatureSources
