#include "viewer/draw/PolygonClipping.h"

#include <cmath>

namespace Vantrel::Viewer::Rendering {

namespace {

constexpr double kParallel = 1e-12;

} // namespace

ClipEdge leftClipEdge(double left)
{
    return {[left](const QPointF& p) { return p.x() >= left; },
            [left](const QPointF& a, const QPointF& b) {
                if (std::abs(b.x() - a.x()) <= kParallel)
                    return QPointF(left, a.y());
                return QPointF(left, a.y() + (left - a.x()) / (b.x() - a.x()) * (b.y() - a.y()));
            }};
}

ClipEdge rightClipEdge(double right)
{
    return {[right](const QPointF& p) { return p.x() <= right; },
            [right](const QPointF& a, const QPointF& b) {
                if (std::abs(b.x() - a.x()) <= kParallel)
                    return QPointF(right, a.y());
                return QPointF(right, a.y() + (right - a.x()) / (b.x() - a.x()) * (b.y() - a.y()));
            }};
}

ClipEdge topClipEdge(double top)
{
    return {[top](const QPointF& p) { return p.y() >= top; },
            [top](const QPointF& a, const QPointF& b) {
                if (std::abs(b.y() - a.y()) <= kParallel)
                    return QPointF(a.x(), top);
                return QPointF(a.x() + (top - a.y()) / (b.y() - a.y()) * (b.x() - a.x()), top);
            }};
}

ClipEdge bottomClipEdge(double bottom)
{
    return {[bottom](const QPointF& p) { return p.y() <= bottom; },
            [bottom](const QPointF& a, const QPointF& b) {
                if (std::abs(b.y() - a.y()) <= kParallel)
                    return QPointF(a.x(), bottom);
                return QPointF(a.x() + (bottom - a.y()) / (b.y() - a.y()) * (b.x() - a.x()), bottom);
            }};
}

void appendDistinctPoint(QList<QPointF>& points, const QPointF& point)
{
    if (!points.isEmpty() && points.back() == point)
        return;
    points.append(point);
}

} // namespace Vantrel::Viewer::Rendering
