#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "viewer/data/GisFeatureGeometry.h"

#include <cstdint>

namespace Vantrel::Viewer::FeatureSources {

// Where to find one feature of a dataset again, with its extent and, for
// small datasets, its decoded geometry. A record id is the row of its locator.
struct FeatureLocator {
    std::int32_t layerIndex = 0;
    std::int64_t fid = -1;
    std::int32_t sequence = 0; // position in the layer's reading order
    Core::Shapes::GisExtent extent;
    Core::Shapes::GisShapeType shapeType = Core::Shapes::GisShapeType::None;
    GisFeatureGeometry geometry;
    bool hasCachedGeometry = false;
};

} // namespace Vantrel::Viewer::FeatureSources
