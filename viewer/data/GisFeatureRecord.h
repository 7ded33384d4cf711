#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapeType.h"

#include <cstdint>

namespace Vantrel::Viewer::FeatureSources {

// Summary of one record of a feature source.
struct GisFeatureRecord {
    std::int32_t recordId = -1; // -1: no such record
    // Room kept in the record's layout for other sources; GDAL sources leave them 0.
    std::int32_t reserved1 = 0;
    std::int64_t reserved2 = 0;
    std::int32_t reserved3 = 0;
    Core::Shapes::GisShapeType shapeType = Core::Shapes::GisShapeType::None;
    Core::Shapes::GisExtent extent;
};

} // namespace Vantrel::Viewer::FeatureSources
