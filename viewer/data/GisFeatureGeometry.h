#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapeType.h"

#include <QList>

#include <memory>

namespace Vantrel::Viewer::FeatureSources {

// One record's geometry as flat parts over one point list. Copies share the
// memory lease, which keeps the memory grant alive until the last copy goes.
struct GisFeatureGeometry {
    std::shared_ptr<void> memoryLease;
    Core::Shapes::GisShapeType shapeType = Core::Shapes::GisShapeType::None;
    Core::Shapes::GisExtent extent;
    QList<int> partStarts; // index in `points` of each part's first point
    QList<Core::Shapes::GisShapePoint> points;
    bool simplified = false;
    bool collapsedToPoint = false;
};

} // namespace Vantrel::Viewer::FeatureSources
