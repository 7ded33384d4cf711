#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "vantrel.viewer_export.h"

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

// The points of part `partIndex` (the whole list when there are no part
// starts; an index beyond the parts starts at 0).
VANTREL_VIEWER_EXPORT QList<Core::Shapes::GisShapePoint> featureGeometryPart(
    const GisFeatureGeometry& geometry, int partIndex);

} // namespace Vantrel::Viewer::FeatureSources
