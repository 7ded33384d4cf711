#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "viewer/data/GisFeatureGeometry.h"

#include <cstdint>
#include <memory>

namespace Vantrel::Viewer::FeatureSources {

// Where to find one feature of a dataset again, with its extent and, for
// small datasets, its decoded geometry. A record id is the row of its locator.
// The geometry is held apart: a table of a million rows is written at every
// open, and its size is most of what that costs.
struct FeatureLocator {
    std::int32_t layerIndex = 0;
    std::int32_t sequence = 0; // position in the layer's reading order
    std::int64_t fid = -1;
    Core::Shapes::GisExtent extent;
    Core::Shapes::GisShapeType shapeType = Core::Shapes::GisShapeType::None;
    bool hasCachedGeometry = false;
    std::shared_ptr<const GisFeatureGeometry> cachedGeometry;

    // The cached geometry, or an empty one.
    const GisFeatureGeometry& geometry() const
    {
        static const GisFeatureGeometry none;
        return cachedGeometry ? *cachedGeometry : none;
    }
};

} // namespace Vantrel::Viewer::FeatureSources
