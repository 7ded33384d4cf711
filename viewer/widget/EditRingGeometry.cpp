#include "viewer/widget/EditRingGeometry.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::EditRingGeometry {

using Core::Shapes::GisShapePoint;

namespace {

constexpr double OrientationTolerance = 1e-9;
constexpr double HullTurnTolerance = 1e-12;

double orient(const GisShapePoint& o, const GisShapePoint& a, const GisShapePoint& b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

bool onSegment(const GisShapePoint& p, const GisShapePoint& a, const GisShapePoint& b)
{
    if (std::abs(orient(a, b, p)) > OrientationTolerance)
        return false;
    const double e = OrientationTolerance;
    return p.x() >= std::min(a.x(), b.x()) - e && p.x() <= std::max(a.x(), b.x()) + e
        && p.y() >= std::min(a.y(), b.y()) - e && p.y() <= std::max(a.y(), b.y()) + e;
}

bool opposite(double a, double b)
{
    return std::abs(a) > OrientationTolerance && std::abs(b) > OrientationTolerance && ((a > 0) != (b > 0));
}

bool edgesMeet(const GisShapePoint& p, const GisShapePoint& q, const GisShapePoint& r, const GisShapePoint& s)
{
    const double d1 = orient(p, q, r);
    const double d2 = orient(p, q, s);
    const double d3 = orient(r, s, p);
    const double d4 = orient(r, s, q);
    if (opposite(d1, d2) && opposite(d3, d4))
        return true;
    return (std::abs(d1) <= OrientationTolerance && onSegment(r, p, q))
        || (std::abs(d2) <= OrientationTolerance && onSegment(s, p, q))
        || (std::abs(d3) <= OrientationTolerance && onSegment(p, r, s))
        || (std::abs(d4) <= OrientationTolerance && onSegment(q, r, s));
}

} // namespace

bool coincident(const GisShapePoint& a, const GisShapePoint& b)
{
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

bool hasArea(const Ring& ring)
{
    const qsizetype n = ring.size();
    if (n < 3)
        return false;
    double xMin = ring.front().x(), xMax = xMin, yMin = ring.front().y(), yMax = yMin;
    double twice = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const GisShapePoint& a = ring.at(i);
        const GisShapePoint& b = ring.at((i + 1) % n);
        xMin = std::min(xMin, a.x());
        xMax = std::max(xMax, a.x());
        yMin = std::min(yMin, a.y());
        yMax = std::max(yMax, a.y());
        twice += a.x() * b.y() - b.x() * a.y();
    }
    const double side = std::max(xMax - xMin, yMax - yMin);
    const double threshold = std::max(side * side * 1e-12, 1e-18);
    return std::abs(twice * 0.5) > threshold;
}

bool selfIntersects(const Ring& ring)
{
    const qsizetype n = ring.size();
    if (n <= 3)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue;
            if (edgesMeet(ring.at(i), ring.at((i + 1) % n), ring.at(j), ring.at((j + 1) % n)))
                return true;
        }
    }
    return false;
}

Ring convexHull(const Ring& ring)
{
    Ring kept;
    for (const GisShapePoint& point : ring) {
        if (std::none_of(kept.cbegin(), kept.cend(), [&](const GisShapePoint& k) { return coincident(k, point); }))
            kept.append(point);
    }
    if (kept.size() < 3)
        return {};
    std::sort(kept.begin(), kept.end(), [](const GisShapePoint& a, const GisShapePoint& b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    Ring hull;
    for (const GisShapePoint& point : kept) {
        while (hull.size() >= 2 && orient(hull.at(hull.size() - 2), hull.back(), point) <= HullTurnTolerance)
            hull.removeLast();
        hull.append(point);
    }
    const qsizetype lower = hull.size();
    for (qsizetype i = kept.size() - 2; i >= 0; --i) {
        const GisShapePoint& point = kept.at(i);
        while (hull.size() > lower && orient(hull.at(hull.size() - 2), hull.back(), point) <= HullTurnTolerance)
            hull.removeLast();
        hull.append(point);
    }
    hull.removeLast();
    if (hull.size() < 3 || !hasArea(hull))
        return {};
    return hull;
}

} // namespace Vantrel::Viewer::EditRingGeometry
