#include "core/spatial/topology/GisTopologyRingNesting.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace Vantrel::Core::Topology {

namespace {

struct Box {
    double xMin, yMin, xMax, yMax;

    static Box of(const QPolygonF& ring)
    {
        if (ring.isEmpty())
            return Box{0.0, 0.0, 0.0, 0.0};
        Box box{ring.front().x(), ring.front().y(), ring.front().x(), ring.front().y()};
        for (const QPointF& p : ring) {
            box.xMin = std::min(box.xMin, p.x());
            box.xMax = std::max(box.xMax, p.x());
            box.yMin = std::min(box.yMin, p.y());
            box.yMax = std::max(box.yMax, p.y());
        }
        return box;
    }
    bool covers(const Box& other, double epsilon) const
    {
        return xMin <= other.xMin + epsilon && yMin <= other.yMin + epsilon && xMax >= other.xMax - epsilon
            && yMax >= other.yMax - epsilon;
    }
};

double squaredDistanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    double t = 0.0;
    if (lengthSquared > 0.0)
        t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / lengthSquared, 0.0, 1.0);
    const double ex = p.x() - (a.x() + t * dx);
    const double ey = p.y() - (a.y() + t * dy);
    return ex * ex + ey * ey;
}

} // namespace

// 1 inside, 0 outside, -1 too close to the boundary to tell.
int GisTopologyRingNesting::pointInRing(const QPointF& point, const QPolygonF& ring, double epsilon)
{
    bool inside = false;
    const qsizetype n = ring.size();
    const double limit = epsilon * epsilon;
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const QPointF& a = ring[i];
        const QPointF& b = ring[j];
        if (squaredDistanceToSegment(point, a, b) <= limit)
            return -1;
        if ((a.y() > point.y()) != (b.y() > point.y())
            && point.x() < (b.x() - a.x()) * (point.y() - a.y()) / (b.y() - a.y()) + a.x())
            inside = !inside;
    }
    return inside ? 1 : 0;
}

bool GisTopologyRingNesting::ringInside(const QPolygonF& inner, const QPolygonF& outer, double epsilon)
{
    for (const QPointF& p : inner) {
        const int where = pointInRing(p, outer, epsilon);
        if (where >= 0)
            return where == 1;
    }
    // Every vertex lies on the other ring: an edge midpoint decides.
    for (qsizetype i = 0; i + 1 < inner.size(); ++i) {
        const int where = pointInRing((inner[i] + inner[i + 1]) * 0.5, outer, epsilon);
        if (where >= 0)
            return where == 1;
    }
    return false;
}

double GisTopologyRingNesting::signedArea(const Ring& ring)
{
    // Shifted to the first vertex so that large coordinates keep their precision.
    const double x0 = ring.front().x();
    const double y0 = ring.front().y();
    double sum = 0.0;
    for (qsizetype i = 1; i + 1 < ring.size(); ++i) {
        sum += (ring[i].x() - x0) * (ring[i + 1].y() - y0) - (ring[i + 1].x() - x0) * (ring[i].y() - y0);
    }
    return 0.5 * sum;
}

void GisTopologyRingNesting::orientByDepth(QList<Ring>& rings, const QList<QPolygonF>& frameRings)
{
    const qsizetype count = rings.size();
    if (count == 0 || frameRings.size() != count)
        return;

    double largest = 0.0;
    std::vector<Box> boxes;
    boxes.reserve(count);
    for (const QPolygonF& ring : frameRings) {
        boxes.push_back(Box::of(ring));
        const Box& b = boxes.back();
        largest = std::max({largest, std::fabs(b.xMin), std::fabs(b.xMax), std::fabs(b.yMin), std::fabs(b.yMax)});
    }
    // Far above the rounding of the crossing test, far below any feature.
    const double epsilon = largest * 1e-12;

    // A ring can only lie inside one whose box starts no further right.
    std::vector<qsizetype> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype l, qsizetype r) { return boxes[l].xMin < boxes[r].xMin; });

    for (qsizetype i = 0; i < count; ++i) {
        int depth = 0;
        const Box& box = boxes[i];
        for (qsizetype k = 0; k < count; ++k) {
            const qsizetype j = order[k];
            if (boxes[j].xMin > box.xMin + epsilon)
                break;
            if (j == i || !boxes[j].covers(box, epsilon))
                continue;
            if (ringInside(frameRings[i], frameRings[j], epsilon))
                ++depth;
        }
        const double area = signedArea(rings[i]);
        const bool wantCounterClockwise = depth % 2 == 0;
        if ((wantCounterClockwise && area < 0.0) || (!wantCounterClockwise && area > 0.0))
            std::reverse(rings[i].begin(), rings[i].end());
    }
}

} // namespace Vantrel::Core::Topology
