#pragma once

#include "viewer/data/GisFeatureGeometry.h"

#include <QPolygonF>
#include <QRectF>

class QPainter;

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
} // namespace Vantrel::Core::CoordinateSystems

namespace Vantrel::Core::Layers {
class GisLayerStyle;
} // namespace Vantrel::Core::Layers

// Library-internal: one feature geometry drawn into the overview image with
// QPainter directly (GUI thread).
namespace Vantrel::Viewer::OverviewGeometry {

// Feature geometry is capped per layer and per feature source, and parts are
// simplified in overview pixels with this tolerance.
inline constexpr int MaxShapesPerLayer = 2500;
inline constexpr int MaxRecordsPerSource = 2500;
inline constexpr double SimplifyTolerance = 0.65;
inline constexpr double PointRadius = 1.8;

// Where a world extent stretched onto a rectangle puts a point; y grows upwards
// in the world and downwards on the painter.
struct OverviewMapping {
    QRectF rect;
    Core::Shapes::GisExtent extent;
    QPointF map(double x, double y) const;
};

// A point in the rectangle, or false when the point is empty or the
// transformation (when given) throws.
bool mapPoint(const Core::Shapes::GisShapePoint& point, const OverviewMapping& mapping,
              const Core::CoordinateSystems::CoordinateTransformer* toView, QPointF& out);

// One part mapped, with non-finite points left out, closed rings closed and
// the result simplified; empty when shorter than the minimum for its kind.
QPolygonF overviewPart(const FeatureSources::GisFeatureGeometry& geometry, int start, int end, bool closed,
                       const OverviewMapping& mapping,
                       const Core::CoordinateSystems::CoordinateTransformer* toView);

// Draws the geometry with the style's colours: point kinds as small circles,
// types 5 and 15 as one even-odd filled area (so holes stay open) with every
// ring stroked, everything else as polylines.
void drawGeometry(QPainter& painter, const FeatureSources::GisFeatureGeometry& geometry,
                  const Core::Layers::GisLayerStyle& style, const OverviewMapping& mapping,
                  const Core::CoordinateSystems::CoordinateTransformer* toView);

} // namespace Vantrel::Viewer::OverviewGeometry
