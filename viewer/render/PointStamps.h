#pragma once

#include "vantrel.viewer_export.h"

#include <QPen>
#include <QPointF>

class QPainter;

namespace Vantrel::Viewer::Rendering {

// Draws the points as QPainter::drawPoints does with this pen, but each point
// is a copy of the pen's point shape rendered once per 1/64 px offset: the
// raster engine strokes every wide point as a path of its own, which is most
// of the time of a dense point layer. Returns false, drawing nothing, when the
// painter or pen needs QPainter's own drawing (thin or patterned pens, no
// antialiasing, a scaling transform, another composition mode, a non-raster
// device, or a translucent painter over an opaque pen, whose overlaps QPainter
// blends once per 16 points).
VANTREL_VIEWER_EXPORT bool drawPointStamps(QPainter& painter, const QPointF* points, int count, const QPen& pen);

} // namespace Vantrel::Viewer::Rendering
