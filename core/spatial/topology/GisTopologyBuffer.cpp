#include "core/spatial/topology/GisTopology.h"
#include "core/spatial/topology/GisTopologyExact.h"
#include "core/spatial/topology/GisTopologyFinite.h"
#include "core/spatial/topology/GisTopologyPathFrame.h"
#include "core/spatial/topology/GisTopologySegment.h"
#include "core/foundation/shapes/GisPartGeometry.h"

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Vantrel::Core::Topology {

using Shapes::GisExtent;
using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

namespace {

constexpr double TwoPi = 6.283185307179586;

// Points of an arc around centre from angle a0 through sweep, k = 1 .. steps.
void appendArc(GisTopology::Part& ring, const GisShapePoint& centre, double distance, double a0, double a1,
               std::int64_t steps)
{
    double sweep = a1 - a0;
    if (sweep > 0.0)
        sweep -= TwoPi;
    for (std::int64_t k = 1; k <= steps; ++k) {
        const double theta = a0 + sweep * static_cast<double>(k) / static_cast<double>(steps);
        ring.append(GisShapePoint(centre.x() + distance * std::cos(theta), centre.y() + distance * std::sin(theta)));
    }
}

struct Coordinate {
    double x;
    double y;
};

// The hull works on bare coordinates: a million shape points sort far
// faster without their attribute maps. Same vertices as VerticesOf.
void appendVertices(const GisShape& shape, std::vector<Coordinate>& out)
{
    const auto add = [&out](const GisShapePoint& p) {
        if (!p.isEmpty())
            out.push_back({p.x(), p.y()});
    };
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape)) {
        add(*point);
        return;
    }
    const QList<GisTopology::Part>* parts = nullptr;
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        parts = &line->parts();
    else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        parts = &polygon->parts();
    if (!parts)
        return;
    std::size_t count = out.size();
    for (const GisTopology::Part& part : *parts)
        count += static_cast<std::size_t>(part.size());
    out.reserve(count);
    for (const GisTopology::Part& part : *parts) {
        for (const GisShapePoint& p : part)
            add(p);
    }
}

double cross(const Coordinate& o, const Coordinate& a, const Coordinate& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

std::unique_ptr<GisShapePolygon> hullOf(std::vector<Coordinate> vertices, double tol)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    if (vertices.empty())
        return polygon;
    std::sort(vertices.begin(), vertices.end(), [](const Coordinate& p, const Coordinate& q) {
        return p.x < q.x || (p.x == q.x && p.y < q.y);
    });
    const double tolSquared = tol * tol;
    std::vector<Coordinate> unique;
    unique.reserve(vertices.size());
    for (const Coordinate& p : vertices) {
        if (!unique.empty()) {
            const double dx = p.x - unique.back().x;
            const double dy = p.y - unique.back().y;
            if (dx * dx + dy * dy <= tolSquared)
                continue;
        }
        unique.push_back(p);
    }
    std::vector<Coordinate> hull;
    if (unique.size() == 1) {
        hull.assign(4, unique.front());
    } else {
        hull.reserve(unique.size() + 2);
        for (const Coordinate& p : unique) {
            while (hull.size() >= 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0.0)
                hull.pop_back();
            hull.push_back(p);
        }
        const std::size_t lower = hull.size();
        for (std::size_t i = unique.size() - 1; i-- > 0;) {
            const Coordinate& p = unique[i];
            while (hull.size() > lower && cross(hull[hull.size() - 2], hull.back(), p) <= 0.0)
                hull.pop_back();
            hull.push_back(p);
        }
        hull.push_back(hull.front());
    }
    GisTopology::Part ring;
    ring.reserve(static_cast<qsizetype>(hull.size()));
    for (const Coordinate& c : hull)
        ring.append(GisShapePoint(c.x, c.y));
    polygon->parts().append(ring);
    return polygon;
}

} // namespace

GisShapePoint GisTopology::OffsetPoint(const GisShapePoint& p, double dx, double dy, double distance)
{
    return GisShapePoint(p.x() + dx * distance, p.y() + dy * distance);
}

bool GisTopology::UnitNormal(const GisShapePoint& p, const GisShapePoint& q, bool left, double& nx, double& ny)
{
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const double length = std::hypot(dx, dy);
    if (!(length > Exact::DoubleEpsilon))
        return false;
    nx = left ? -dy / length : dy / length;
    ny = left ? dx / length : -dx / length;
    return true;
}

std::unique_ptr<GisShapePolygon> GisTopology::PolygonFromExtent(const GisExtent& extent)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    if (extent.isEmpty())
        return polygon;
    polygon->parts().append(Part{
        GisShapePoint(extent.xMin(), extent.yMin()),
        GisShapePoint(extent.xMax(), extent.yMin()),
        GisShapePoint(extent.xMax(), extent.yMax()),
        GisShapePoint(extent.xMin(), extent.yMax()),
        GisShapePoint(extent.xMin(), extent.yMin()),
    });
    return polygon;
}

std::unique_ptr<GisShape> GisTopology::MakeBuffer(const GisShape& shape, double distance, int segments) const
{
    // A NaN or infinite distance would put NaN and infinite coordinates in
    // every vertex of the result.
    if (shape.isEmpty() || distance < 0.0 || !std::isfinite(distance))
        return EmptyLike(shape);
    // Non-finite vertices are skipped, as the overlays skip them.
    const auto finiteParts = [](const QList<Part>& parts) {
        QList<Part> kept;
        for (const Part& part : parts) {
            Part finite;
            for (const GisShapePoint& p : part) {
                if (std::isfinite(p.x()) && std::isfinite(p.y()))
                    finite.append(p);
            }
            if (!finite.isEmpty())
                kept.append(std::move(finite));
        }
        return kept;
    };
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape); polygon && hasNonFiniteVertex(shape)) {
        GisShapePolygon cleaned;
        CopyIdentity(*polygon, cleaned);
        cleaned.parts() = finiteParts(polygon->parts());
        return cleaned.isEmpty() ? EmptyLike(shape) : MakeBuffer(cleaned, distance, segments);
    }
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape); line && hasNonFiniteVertex(shape)) {
        GisShapePolyline cleaned;
        CopyIdentity(*line, cleaned);
        cleaned.parts() = finiteParts(line->parts());
        return cleaned.isEmpty() ? EmptyLike(shape) : MakeBuffer(cleaned, distance, segments);
    }
    // A caller's count must not decide the allocation on its own.
    const int quarterSteps = std::min(segments, MaxBufferSegments);
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape)) {
        if (!std::isfinite(point->x()) || !std::isfinite(point->y()))
            return EmptyLike(shape);
        const std::int64_t n = std::max<std::int64_t>(8, 4 * static_cast<std::int64_t>(quarterSteps));
        Part ring;
        ring.reserve(static_cast<qsizetype>(n + 1));
        for (std::int64_t i = 0; i < n; ++i) {
            const double theta = static_cast<double>(i) * TwoPi / static_cast<double>(n);
            ring.append(GisShapePoint(point->x() + std::cos(theta) * distance,
                                      point->y() + std::sin(theta) * distance));
        }
        ring.append(ring.front());
        auto polygon = std::make_unique<GisShapePolygon>();
        polygon->parts().append(ring);
        return polygon;
    }
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape)) {
        std::unique_ptr<GisShapePolygon> buffer = BufferPolygonByOffset(*polygon, distance);
        if (Shapes::GisPartGeometry::partGroups(polygon->parts()).size() > 1)
            return FillBufferOverlaps(std::move(buffer), false);
        return buffer;
    }
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        return FillBufferOverlaps(BufferPolylineByOffset(*line, distance, quarterSteps), true);
    return PolygonFromExtent(shape.extent().inflate(distance, distance));
}

namespace {

bool someExtentsOverlap(const QList<GisTopology::Part>& rings)
{
    QList<GisExtent> extents;
    extents.reserve(rings.size());
    for (const GisTopology::Part& ring : rings)
        extents.append(Shapes::GisPartGeometry::extentOf({ring}));
    std::sort(extents.begin(), extents.end(),
              [](const GisExtent& l, const GisExtent& r) { return l.xMin() < r.xMin(); });
    for (qsizetype i = 0; i < extents.size(); ++i) {
        for (qsizetype j = i + 1; j < extents.size() && extents[j].xMin() <= extents[i].xMax(); ++j) {
            if (extents[j].yMin() <= extents[i].yMax() && extents[j].yMax() >= extents[i].yMin())
                return true;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<GisShape> GisTopology::FillBufferOverlaps(std::unique_ptr<GisShapePolygon> buffer, bool allOuter)
{
    // The parts' outlines of a multi-part shape overlap where the parts come
    // near each other; the buffer is their union, one polygon without
    // overlapping rings, so that every reader sees the overlaps filled.
    if (buffer->parts().size() < 2 || !someExtentsOverlap(buffer->parts()))
        return buffer;
    const GisTopologyPathFrame frame(*buffer, *buffer);
    QPainterPath path;
    if (allOuter) {
        // A line's outlines are all outer rings, even one inside another.
        path.setFillRule(Qt::WindingFill);
        for (const Part& ring : buffer->parts()) {
            QPolygonF points;
            points.reserve(ring.size());
            for (const GisShapePoint& p : ring)
                points.append(frame.toFrame(p));
            if (RingArea(ring) < 0.0)
                std::reverse(points.begin(), points.end());
            path.addPolygon(points);
        }
    } else {
        path = PolygonToPath(*buffer, frame);
    }
    return PathToPolygon(path, *buffer, frame);
}

std::unique_ptr<GisShapePolygon> GisTopology::BufferPolygonByOffset(const GisShapePolygon& polygon, double distance)
{
    auto result = std::make_unique<GisShapePolygon>();
    for (const Part& ring : polygon.parts()) {
        Part offset = OffsetPolygonRing(ring, distance);
        if (!offset.isEmpty())
            result->parts().append(std::move(offset));
    }
    CopyIdentity(polygon, *result);
    return result;
}

GisTopology::Part GisTopology::OffsetPolygonRing(const Part& ring, double d)
{
    Part cleaned = CleanPart(ring, true, false, 0.0);
    if (cleaned.size() < 4 || d == 0.0)
        return cleaned;
    if (Exact::samePosition(cleaned.front(), cleaned.back()))
        cleaned.removeLast();
    const qsizetype n = cleaned.size();
    if (n <= 2)
        return {};

    // The normal points away from the area the ring encloses, so outer
    // rings and holes both grow with a positive distance.
    const bool counterClockwise = RingArea(cleaned) >= 0.0;
    std::vector<GisTopologySegment> edges(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        GisTopologySegment& edge = edges[static_cast<std::size_t>(i)];
        const GisShapePoint& from = cleaned[i];
        const GisShapePoint& to = cleaned[(i + 1) % n];
        edge.valid = UnitNormal(from, to, !counterClockwise, edge.normalX, edge.normalY);
        if (edge.valid) {
            edge.start = OffsetPoint(from, edge.normalX, edge.normalY, d);
            edge.end = OffsetPoint(to, edge.normalX, edge.normalY, d);
        }
    }

    Part result;
    result.reserve(n + 1);
    const double mitreLimit = 8.0 * std::fabs(d);
    for (qsizetype j = 0; j < n; ++j) {
        const GisTopologySegment& prev = edges[static_cast<std::size_t>((j - 1 + n) % n)];
        const GisTopologySegment& cur = edges[static_cast<std::size_t>(j)];
        GisShapePoint corner;
        if (prev.valid && cur.valid) {
            GisShapePoint mitre;
            if (IntersectInfiniteLines(prev.start, prev.end, cur.start, cur.end, mitre)
                && DistancePointToSegment(mitre, prev.end, cur.start) <= mitreLimit)
                corner = mitre;
            else
                corner = cur.start;
        } else if (prev.valid) {
            corner = prev.end;
        } else if (cur.valid) {
            corner = cur.start;
        } else {
            continue;
        }
        if (result.isEmpty() || !Exact::samePosition(corner, result.back()))
            result.append(corner);
    }
    if (result.size() > 2 && !Exact::samePosition(result.front(), result.back()))
        result.append(result.front());
    if (result.size() < 4)
        return {};
    return result;
}

std::unique_ptr<GisShapePolygon> GisTopology::BufferPolylineByOffset(const GisShapePolyline& polyline, double d,
                                                                     int segments)
{
    auto result = std::make_unique<GisShapePolygon>();
    if (d <= 0.0)
        return result;
    const std::int64_t steps = std::max<std::int64_t>(4, 2 * static_cast<std::int64_t>(segments));

    for (const Part& sourcePart : polyline.parts()) {
        const Part v = CleanPart(sourcePart, false, false, 0.0);
        if (v.size() < 2)
            continue;
        const qsizetype m = v.size() - 1;
        std::vector<double> nx(static_cast<std::size_t>(m));
        std::vector<double> ny(static_cast<std::size_t>(m));
        bool usable = true;
        for (qsizetype k = 0; k < m && usable; ++k)
            usable = UnitNormal(v[k], v[k + 1], true, nx[static_cast<std::size_t>(k)], ny[static_cast<std::size_t>(k)]);
        if (!usable)
            continue;

        const auto offsetAt = [&](qsizetype j, double e) {
            const auto nxAt = [&](qsizetype k) { return nx[static_cast<std::size_t>(k)]; };
            const auto nyAt = [&](qsizetype k) { return ny[static_cast<std::size_t>(k)]; };
            if (j == 0)
                return OffsetPoint(v[0], e * nxAt(0), e * nyAt(0), d);
            if (j == m)
                return OffsetPoint(v[m], e * nxAt(m - 1), e * nyAt(m - 1), d);
            const GisShapePoint a1 = OffsetPoint(v[j - 1], e * nxAt(j - 1), e * nyAt(j - 1), d);
            const GisShapePoint a2 = OffsetPoint(v[j], e * nxAt(j - 1), e * nyAt(j - 1), d);
            const GisShapePoint b1 = OffsetPoint(v[j], e * nxAt(j), e * nyAt(j), d);
            const GisShapePoint b2 = OffsetPoint(v[j + 1], e * nxAt(j), e * nyAt(j), d);
            GisShapePoint mitre;
            if (IntersectInfiniteLines(a1, a2, b1, b2, mitre)
                && std::hypot(mitre.x() - v[j].x(), mitre.y() - v[j].y()) <= 4.0 * d)
                return mitre;
            double ux = nxAt(j - 1) + nxAt(j);
            double uy = nyAt(j - 1) + nyAt(j);
            const double length = std::hypot(ux, uy);
            if (length <= 1e-12) {
                ux = nxAt(j);
                uy = nyAt(j);
            } else {
                ux /= length;
                uy /= length;
            }
            return OffsetPoint(v[j], e * ux, e * uy, d);
        };

        Part ring;
        ring.reserve(2 * (m + 1) + 2 * static_cast<qsizetype>(steps) + 1);
        for (qsizetype j = 0; j <= m; ++j)
            ring.append(offsetAt(j, 1.0));
        const double endX = nx[static_cast<std::size_t>(m - 1)];
        const double endY = ny[static_cast<std::size_t>(m - 1)];
        appendArc(ring, v[m], d, std::atan2(endY, endX), std::atan2(-endY, -endX), steps);
        for (qsizetype j = m - 1; j >= 0; --j)
            ring.append(offsetAt(j, -1.0));
        appendArc(ring, v[0], d, std::atan2(-ny[0], -nx[0]), std::atan2(ny[0], nx[0]), steps);
        if (!ring.isEmpty() && !Exact::samePosition(ring.front(), ring.back()))
            ring.append(ring.front());
        if (ring.size() > 3)
            result->parts().append(std::move(ring));
    }
    CopyIdentity(polyline, *result);
    return result;
}

std::unique_ptr<GisShapePolygon> GisTopology::ConvexHull(const GisShape& shape) const
{
    std::vector<Coordinate> vertices;
    appendVertices(shape, vertices);
    return hullOf(std::move(vertices), m_tolerance);
}

std::unique_ptr<GisShapePolygon> GisTopology::ConvexHull(const GisShape& a, const GisShape& b) const
{
    std::vector<Coordinate> vertices;
    appendVertices(a, vertices);
    appendVertices(b, vertices);
    return hullOf(std::move(vertices), m_tolerance);
}

} // namespace Vantrel::Core::Topology
