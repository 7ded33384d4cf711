#include "viewer/widget/SnapCandidateSearch.h"

#include <algorithm>

namespace Vantrel::Viewer {

using Core::Shapes::GisShapePoint;

GisShapePoint ViewMapping::toWorld(const QPointF& screen) const
{
    if (!(scale > 0.0))
        return GisShapePoint();
    return GisShapePoint((screen.x() - horizontalPadding) / scale + xMin, yMax - (screen.y() - verticalPadding) / scale);
}

void SnapCandidateSearch::considerVertex(const GisShapePoint& world)
{
    ++vertexCount;
    const QPointF delta = view.toScreen(world) - cursor;
    const double d = delta.x() * delta.x() + delta.y() * delta.y();
    if (d <= bestDistanceSquared) {
        bestDistanceSquared = d;
        result = world;
        found = true;
    }
}

void SnapCandidateSearch::considerSegment(const GisShapePoint& start, const GisShapePoint& end)
{
    ++segmentCount;
    const QPointF a = view.toScreen(start);
    const QPointF b = view.toScreen(end);
    const double ex = b.x() - a.x();
    const double ey = b.y() - a.y();
    const double lengthSquared = ex * ex + ey * ey;
    if (lengthSquared <= 1e-12)
        return;
    const double t = std::clamp(((cursor.x() - a.x()) * ex + (cursor.y() - a.y()) * ey) / lengthSquared, 0.0, 1.0);
    const QPointF q(a.x() + t * ex, a.y() + t * ey);
    const double dx = cursor.x() - q.x();
    const double dy = cursor.y() - q.y();
    const double d = dx * dx + dy * dy;
    if (d <= bestDistanceSquared) {
        bestDistanceSquared = d;
        result = view.toWorld(q);
        found = true;
    }
}

void SnapCandidateSearch::considerPart(const QList<GisShapePoint>& points, bool closed)
{
    for (const GisShapePoint& point : points)
        considerVertex(point);
    for (qsizetype i = 1; i < points.size(); ++i)
        considerSegment(points.at(i - 1), points.at(i));
    if (closed && points.size() > 2)
        considerSegment(points.back(), points.front());
}

} // namespace Vantrel::Viewer
