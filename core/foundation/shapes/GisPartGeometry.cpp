#include "core/foundation/shapes/GisPartGeometry.h"

#include <cfloat>
#include <cmath>
#include <tuple>
#include <utility>

namespace Vantrel::Core::Shapes {

GisExtent GisPartGeometry::extentOf(const QList<Part>& parts)
{
    double minX = DBL_MAX;
    double minY = DBL_MAX;
    double maxX = -DBL_MAX;
    double maxY = -DBL_MAX;
    bool seen = false;
    for (const Part& part : parts) {
        for (const GisShapePoint& p : part) {
            // NaN never wins a comparison, so it leaves the bounds alone.
            const double x = p.x();
            const double y = p.y();
            if (x < minX)
                minX = x;
            if (x > maxX)
                maxX = x;
            if (y < minY)
                minY = y;
            if (y > maxY)
                maxY = y;
            seen = true;
        }
    }
    if (!seen)
        return GisExtent();
    return GisExtent(minX, minY, maxX, maxY);
}

bool GisPartGeometry::hasSegment(const QList<Part>& parts)
{
    for (const Part& part : parts) {
        if (part.size() >= 2)
            return true;
    }
    return false;
}

double GisPartGeometry::distancePointToSegment(const GisShapePoint& point, const GisShapePoint& a,
                                               const GisShapePoint& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    if (dx == 0.0 && dy == 0.0)
        return std::sqrt((point.x() - a.x()) * (point.x() - a.x()) + (point.y() - a.y()) * (point.y() - a.y()));
    double t = ((point.y() - a.y()) * dy + (point.x() - a.x()) * dx) / (dy * dy + dx * dx);
    t = std::min(t, 1.0);
    t = std::max(t, 0.0);
    const double px = a.x() + t * dx;
    const double py = a.y() + t * dy;
    return std::sqrt((point.x() - px) * (point.x() - px) + (point.y() - py) * (point.y() - py));
}

GisPartGeometry::Part GisPartGeometry::simplifyPart(const Part& points, double tolerance)
{
    const qsizetype n = points.size();
    if (n < 3 || !(tolerance > 0.0))
        return points;
    QList<bool> keep(n, false);
    keep[0] = true;
    keep[n - 1] = true;
    simplifyDouglasPeucker(points, 0, n - 1, tolerance, keep);
    Part result;
    for (qsizetype i = 0; i < n; ++i) {
        if (keep[i])
            result.append(points[i]);
    }
    return result;
}

void GisPartGeometry::simplifyDouglasPeucker(const Part& points, qsizetype start, qsizetype end,
                                             double tolerance, QList<bool>& keep)
{
    // The flags depend only on which (start, end) spans get examined, not on
    // the order, so the left spans go on an explicit stack instead of the
    // call stack: long kept chains cannot overflow it.
    QList<std::pair<qsizetype, qsizetype>> pending;
    pending.append({start, end});
    while (!pending.isEmpty()) {
        std::tie(start, end) = pending.takeLast();
        while (start + 1 < end) {
            double maxDistance = -1.0;
            qsizetype index = -1;
            for (qsizetype i = start + 1; i < end; ++i) {
                const double d = distancePointToSegment(points[i], points[start], points[end]);
                if (d > maxDistance) {
                    maxDistance = d;
                    index = i;
                }
            }
            if (index < 0 || !(maxDistance > tolerance))
                break;
            keep[index] = true;
            pending.append({start, index});
            start = index;
        }
    }
}

} // namespace Vantrel::Core::Shapes
