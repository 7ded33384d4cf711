#include "core/foundation/shapes/GisPartGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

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

// Distance from a point to the nearest edge of a ring (closing edge included).
double clearance(const GisShapePoint& point, const GisPartGeometry::Part& ring)
{
    double best = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        best = std::min(best, GisPartGeometry::distancePointToSegment(point, ring[j], ring[i]));
    return best;
}

// Rings of a valid polygon do not cross, so one point of inner off the
// boundary of outer decides: its vertices, else its edge midpoints (a ring
// drawn through the other's edges). A point a rounding error from outer's
// boundary may be read on the wrong side, so the first point clear of it
// decides, else the clearest. Rings that coincide are not nested.
bool ringInsideRing(const GisPartGeometry::Part& inner, const GisPartGeometry::Part& outer, const GisExtent& box)
{
    const double clear = 1e-9 * std::max(box.width(), box.height());
    double bestClearance = -1.0;
    bool bestInside = false;
    const auto consider = [&](const GisShapePoint& point) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()) || onRingBoundary(point, outer))
            return false;
        const bool inside = GisPartGeometry::pointInRing(point, outer);
        const double distance = clearance(point, outer);
        if (distance > bestClearance) {
            bestClearance = distance;
            bestInside = inside;
        }
        return distance > clear;
    };
    for (const GisShapePoint& point : inner) {
        if (consider(point))
            return bestInside;
    }
    for (qsizetype i = 0; i + 1 < inner.size(); ++i) {
        if (consider(GisShapePoint((inner[i].x() + inner[i + 1].x()) * 0.5, (inner[i].y() + inner[i + 1].y()) * 0.5)))
            return bestInside;
    }
    return bestInside;
}

// The same ring, from any start vertex and in either direction; a closing
// repeat of the first vertex is not counted.
bool sameRing(const GisPartGeometry::Part& a, const GisPartGeometry::Part& b)
{
    const auto open = [](const GisPartGeometry::Part& r) {
        const qsizetype n = r.size();
        return n > 1 && r.front().x() == r.back().x() && r.front().y() == r.back().y() ? n - 1 : n;
    };
    const qsizetype n = open(a);
    if (n < 3 || open(b) != n)
        return false;
    const auto same = [](const GisShapePoint& p, const GisShapePoint& q) { return p.x() == q.x() && p.y() == q.y(); };
    for (qsizetype start = 0; start < n; ++start) {
        if (!same(a.front(), b[start]))
            continue;
        for (const int step : {1, -1}) {
            bool all = true;
            for (qsizetype k = 1; k < n && all; ++k)
                all = same(a[k], b[((start + step * k) % n + n) % n]);
            if (all)
                return true;
        }
    }
    return false;
}

// A hole and a part that fills it exactly are the same ring twice, and
// coinciding rings do not lie in one another, so both would read as holes.
// Among copies of one ring at odd depth, as many as there are outer rings
// directly around them are those rings' holes; each further copy is a part
// in the hole, so it is put inside the hole copies.
void nestCopiesThatFillHoles(const QList<GisPartGeometry::Part>& rings, const QList<GisExtent>& extents,
                             QList<QList<qsizetype>>& containers)
{
    const qsizetype n = rings.size();
    std::vector<qsizetype> order;
    for (qsizetype i = 0; i < n; ++i) {
        if (rings[i].size() >= 3 && !containers[i].isEmpty())
            order.push_back(i);
    }
    const auto key = [&](qsizetype i) {
        const GisExtent& e = extents[i];
        return std::make_tuple(e.xMin(), e.yMin(), e.xMax(), e.yMax());
    };
    std::sort(order.begin(), order.end(), [&](qsizetype l, qsizetype r) {
        return key(l) < key(r) || (key(l) == key(r) && l < r);
    });
    QList<int> depths;
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start + 1;
        while (end < order.size() && key(order[end]) == key(order[start]))
            ++end;
        std::vector<bool> taken(end - start, false);
        for (std::size_t i = start; i < end; ++i) {
            if (taken[i - start])
                continue;
            std::vector<qsizetype> copies{order[i]};
            for (std::size_t j = i + 1; j < end; ++j) {
                if (!taken[j - start] && containers[order[j]] == containers[order[i]]
                    && sameRing(rings[order[i]], rings[order[j]])) {
                    taken[j - start] = true;
                    copies.push_back(order[j]);
                }
            }
            if (copies.size() < 2)
                continue;
            if (depths.isEmpty())
                depths = GisPartGeometry::ringDepths(containers);
            const int depth = depths[copies.front()];
            if (depth % 2 == 0)
                continue;
            const auto outerAround = static_cast<std::size_t>(
                std::count_if(containers[copies.front()].cbegin(), containers[copies.front()].cend(),
                              [&](qsizetype k) { return depths[k] == depth - 1; }));
            for (std::size_t c = outerAround; c < copies.size(); ++c) {
                for (std::size_t h = 0; h < outerAround; ++h)
                    containers[copies[c]].append(copies[h]);
                std::sort(containers[copies[c]].begin(), containers[copies[c]].end());
                depths.clear();
            }
        }
        start = end;
    }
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

    // containers[i]: the rings that hold ring i.
    const QList<QList<qsizetype>> containers = ringContainers(rings);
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

QList<QList<qsizetype>> GisPartGeometry::ringContainers(const QList<Part>& rings)
{
    const qsizetype n = rings.size();
    QList<QList<qsizetype>> containers(n);
    if (n < 2)
        return containers;
    QList<GisExtent> extents;
    extents.reserve(n);
    for (const Part& ring : rings)
        extents.append(extentOf({ring}));
    // A ring can only lie in one whose extent starts no further right.
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qsizetype l, qsizetype r) { return extents[l].xMin() < extents[r].xMin(); });
    for (qsizetype i = 0; i < n; ++i) {
        if (rings[i].size() < 3)
            continue;
        for (const qsizetype j : order) {
            if (extents[j].xMin() > extents[i].xMin())
                break;
            if (j != i && rings[j].size() >= 3 && extentWithin(extents[i], extents[j])
                && ringInsideRing(rings[i], rings[j], extents[j]))
                containers[i].append(j);
        }
        std::sort(containers[i].begin(), containers[i].end());
    }
    nestCopiesThatFillHoles(rings, extents, containers);
    return containers;
}

QList<int> GisPartGeometry::ringDepths(const QList<QList<qsizetype>>& containers)
{
    const qsizetype n = containers.size();
    QList<int> depths(n, -1);
    // Containment is a strict order (a ring's containers are larger), so
    // settling the rings with fewer containers first needs no recursion.
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qsizetype l, qsizetype r) { return containers[l].size() < containers[r].size(); });
    for (const qsizetype i : order) {
        int depth = 0;
        for (const qsizetype j : containers[i])
            depth = std::max(depth, std::max(depths[j], 0) + 1);
        depths[i] = depth;
    }
    return depths;
}

QList<QList<qsizetype>> GisPartGeometry::partGroups(const QList<Part>& rings)
{
    const QList<QList<qsizetype>> containers = ringContainers(rings);
    const QList<int> depths = ringDepths(containers);
    QList<QList<qsizetype>> groups;
    QList<qsizetype> groupOf(rings.size(), -1);
    for (qsizetype i = 0; i < rings.size(); ++i) {
        if (rings[i].size() >= 3 && depths[i] % 2 == 0) {
            groupOf[i] = groups.size();
            groups.append(QList<qsizetype>{i});
        }
    }
    for (qsizetype i = 0; i < rings.size(); ++i) {
        if (rings[i].size() < 3 || depths[i] % 2 == 0)
            continue;
        for (const qsizetype j : containers[i]) {
            if (depths[j] == depths[i] - 1 && groupOf[j] >= 0)
                groups[groupOf[j]].append(i);
        }
    }
    return groups;
}

bool GisPartGeometry::insideSomePart(const GisShapePoint& point, const QList<Part>& rings)
{
    if (rings.size() == 1)
        return pointInRing(point, rings.front());
    // Only the rings around the point matter, and every ring around one of
    // them is around the point too, so the nesting is settled among them.
    QList<Part> around;
    for (const Part& ring : rings) {
        if (pointInRing(point, ring))
            around.append(ring);
    }
    if (around.size() <= 1)
        return around.size() == 1;
    const QList<QList<qsizetype>> containers = ringContainers(around);
    const QList<int> depths = ringDepths(containers);
    for (qsizetype outer = 0; outer < around.size(); ++outer) {
        if (depths[outer] % 2 != 0)
            continue;
        bool inHole = false;
        for (qsizetype hole = 0; hole < around.size() && !inHole; ++hole)
            inHole = depths[hole] == depths[outer] + 1 && containers[hole].contains(outer);
        if (!inHole)
            return true;
    }
    return false;
}

GisShapePoint GisPartGeometry::interiorPointOfPart(const QList<Part>& rings, const QList<qsizetype>& group)
{
    if (group.isEmpty())
        return GisShapePoint();
    const GisExtent extent = extentOf({rings[group.front()]});
    if (extent.isEmpty())
        return GisShapePoint();
    // The line runs halfway between the vertex heights nearest the middle,
    // so it meets edges only at their insides.
    const double middle = (extent.yMin() + extent.yMax()) * 0.5;
    double below = extent.yMin();
    double above = extent.yMax();
    for (const qsizetype r : group) {
        for (const GisShapePoint& p : rings[r]) {
            if (p.y() <= middle && p.y() > below)
                below = p.y();
            if (p.y() > middle && p.y() < above)
                above = p.y();
        }
    }
    const double y = below == middle ? (middle + above) * 0.5 : (below + above) * 0.5;
    std::vector<double> crossings;
    for (const qsizetype r : group) {
        const Part& ring = rings[r];
        const qsizetype n = ring.size();
        for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
            const GisShapePoint& a = ring[j];
            const GisShapePoint& b = ring[i];
            if ((a.y() > y) != (b.y() > y))
                crossings.push_back(a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
        }
    }
    std::sort(crossings.begin(), crossings.end());
    double bestWidth = 0.0;
    GisShapePoint best;
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
        const double width = crossings[i + 1] - crossings[i];
        if (width > bestWidth && std::isfinite(width)) {
            bestWidth = width;
            best = GisShapePoint((crossings[i] + crossings[i + 1]) * 0.5, y);
        }
    }
    return best;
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
