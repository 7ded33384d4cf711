#include "core/foundation/shapes/GisPartGeometry.h"

#include <algorithm>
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

bool GisPartGeometry::pointInRing(const GisShapePoint& point, const Part& ring)
{
    const qsizetype n = ring.size();
    if (n < 3)
        return false;
    const double px = point.x();
    const double py = point.y();
    bool inside = false;
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const double xi = ring[i].x();
        const double yi = ring[i].y();
        const double xj = ring[j].x();
        const double yj = ring[j].y();
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

namespace {

bool onRingBoundary(const GisShapePoint& point, const GisPartGeometry::Part& ring)
{
    const qsizetype n = ring.size();
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const GisShapePoint& a = ring[j];
        const GisShapePoint& b = ring[i];
        const double cross = (b.x() - a.x()) * (point.y() - a.y()) - (b.y() - a.y()) * (point.x() - a.x());
        if (cross == 0.0 && point.x() >= std::min(a.x(), b.x()) && point.x() <= std::max(a.x(), b.x())
            && point.y() >= std::min(a.y(), b.y()) && point.y() <= std::max(a.y(), b.y()))
            return true;
    }
    return false;
}

bool extentWithin(const GisExtent& inner, const GisExtent& outer)
{
    return inner.xMin() >= outer.xMin() && inner.xMax() <= outer.xMax() && inner.yMin() >= outer.yMin()
        && inner.yMax() <= outer.yMax();
}

// Rings of a valid polygon do not cross, so the first vertex of inner that is
// off the boundary of outer decides; rings that only touch (or coincide) are
// not nested.
bool ringInsideRing(const GisPartGeometry::Part& inner, const GisPartGeometry::Part& outer)
{
    for (const GisShapePoint& point : inner) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()) || onRingBoundary(point, outer))
            continue;
        return GisPartGeometry::pointInRing(point, outer);
    }
    return false;
}

} // namespace

QList<QList<qsizetype>> GisPartGeometry::polygonGroups(const QList<Part>& rings)
{
    const qsizetype n = rings.size();
    QList<QList<qsizetype>> all{QList<qsizetype>()};
    for (qsizetype i = 0; i < n; ++i)
        all.first().append(i);
    if (n < 2)
        return all;

    QList<GisExtent> extents;
    extents.reserve(n);
    for (const Part& ring : rings)
        extents.append(extentOf({ring}));
    // containers[i]: the rings that hold ring i.
    QList<QList<qsizetype>> containers(n);
    for (qsizetype i = 0; i < n; ++i) {
        if (rings[i].size() < 3)
            continue;
        for (qsizetype j = 0; j < n; ++j) {
            if (j != i && rings[j].size() >= 3 && extentWithin(extents[i], extents[j])
                && ringInsideRing(rings[i], rings[j]))
                containers[i].append(j);
        }
    }
    qsizetype outerCount = 0;
    for (qsizetype i = 0; i < n; ++i)
        outerCount += rings[i].size() >= 3 && containers[i].size() % 2 == 0 ? 1 : 0;
    const bool hasHole = std::any_of(containers.cbegin(), containers.cend(),
                                     [](const QList<qsizetype>& around) { return around.size() % 2 == 1; });
    if (outerCount == 1 && hasHole) {
        // One polygon with holes: its outer ring goes first whatever the
        // stored order, or readers take a hole stored first for the exterior.
        for (qsizetype i = 0; i < n; ++i) {
            if (rings[i].size() >= 3 && containers[i].size() % 2 == 0) {
                all.first().removeAt(i);
                all.first().prepend(i);
                break;
            }
        }
    }
    if (outerCount <= 1)
        return all;

    QList<QList<qsizetype>> groups;
    QList<qsizetype> groupOf(n, -1);
    for (qsizetype i = 0; i < n; ++i) {
        if (containers[i].size() % 2 == 0) {
            groupOf[i] = groups.size();
            groups.append(QList<qsizetype>{i});
        }
    }
    for (qsizetype i = 0; i < n; ++i) {
        if (containers[i].size() % 2 == 0)
            continue;
        // The ring directly around a hole is the container one level up.
        qsizetype parent = -1;
        for (qsizetype j : containers[i]) {
            if (containers[j].size() == containers[i].size() - 1) {
                parent = j;
                break;
            }
        }
        if (parent >= 0 && groupOf[parent] >= 0)
            groups[groupOf[parent]].append(i);
        else
            groups.append(QList<qsizetype>{i});
    }
    return groups;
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
