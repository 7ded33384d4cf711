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
    considerScreenSegment(view.toScreen(start), view.toScreen(end));
}

void SnapCandidateSearch::considerScreenSegment(const QPointF& a, const QPointF& b)
{
    ++segmentCount;
    const double ex = b.x() - a.x();
    const double ey = b.y() - a.y();
    const double lengthSquared = ex * ex + ey * ey;
    if (lengthSquared <= 1e-12)
        return;
    // The cursor's distance to the segment's box is a lower bound of its
    // distance to the segment: a box farther than the best cannot win.
    const double boxX = std::max({0.0, std::min(a.x(), b.x()) - cursor.x(), cursor.x() - std::max(a.x(), b.x())});
    const double boxY = std::max({0.0, std::min(a.y(), b.y()) - cursor.y(), cursor.y() - std::max(a.y(), b.y())});
    if (boxX * boxX + boxY * boxY > bestDistanceSquared)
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
    if (points.size() < 2)
        return;
    // Each vertex is mapped once for the segments: the end of one is the
    // start of the next.
    QPointF previous = view.toScreen(points.front());
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF current = view.toScreen(points.at(i));
        considerScreenSegment(previous, current);
        previous = current;
    }
    if (closed && points.size() > 2)
        considerScreenSegment(previous, view.toScreen(points.front()));
}

} // namespace Vantrel::Viewer
