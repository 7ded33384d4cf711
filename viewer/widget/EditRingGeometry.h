#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "vantrel.viewer_export.h"

#include <QList>

namespace Vantrel::Viewer::EditRingGeometry {

// Tests of sketched rings, in layer units. Rings are open (no closing copy).
using Ring = QList<Core::Shapes::GisShapePoint>;

// Both coordinates differ by less than 1e-9.
VANTREL_VIEWER_EXPORT bool coincident(const Core::Shapes::GisShapePoint& a, const Core::Shapes::GisShapePoint& b);
// The shoelace area exceeds 1e-12 times the squared larger side of the
// bounding box (at least 1e-18).
VANTREL_VIEWER_EXPORT bool hasArea(const Ring& ring);
// Some two edges without a shared vertex cross or touch.
VANTREL_VIEWER_EXPORT bool selfIntersects(const Ring& ring);
// Monotone-chain hull, counter-clockwise; empty when it has fewer than three
// vertices or no area.
VANTREL_VIEWER_EXPORT Ring convexHull(const Ring& ring);

} // namespace Vantrel::Viewer::EditRingGeometry
