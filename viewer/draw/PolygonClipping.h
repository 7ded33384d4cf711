#pragma once

#include "vantrel.viewer_export.h"

#include <QList>
#include <QPointF>

#include <functional>

namespace Vantrel::Viewer::Rendering {

// One edge of a clipping pass: which side is inside, and where a polygon edge
// crosses it. The edge coordinate is captured when the pass is set up.
struct ClipEdge {
    std::function<bool(const QPointF&)> inside;
    std::function<QPointF(const QPointF& start, const QPointF& end)> intersection;
};

VANTREL_VIEWER_EXPORT ClipEdge leftClipEdge(double left);
VANTREL_VIEWER_EXPORT ClipEdge rightClipEdge(double right);
VANTREL_VIEWER_EXPORT ClipEdge topClipEdge(double top);
VANTREL_VIEWER_EXPORT ClipEdge bottomClipEdge(double bottom);

// Appends the point unless it equals (as QPointF compares) the last one.
VANTREL_VIEWER_EXPORT void appendDistinctPoint(QList<QPointF>& points, const QPointF& point);

} // namespace Vantrel::Viewer::Rendering
