#include "core/spatial/topology/GisTopology.h"
#include "core/spatial/topology/GisTopologyFinite.h"
#include "core/spatial/topology/GisTopologyGeos.h"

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

// GEOS merges the parts' buffers and closes the holes that the distance
// fills, so the rings make one polygon that covers its source.
QList<GisTopology::Part> bufferRings(const GEOSGeom_t* geometry, double distance, int segments, bool lineStyle)
{
    const GisTopologyGeos::Geometry buffer = GisTopologyGeos::buffer(geometry, distance, std::max(segments, 2), lineStyle);
    return GisTopologyGeos::polygonRings(buffer.get());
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
        if (distance == 0.0) {
            // No distance: the source less its exactly repeated points.
            auto copy = std::make_unique<GisShapePolygon>();
            for (const Part& ring : polygon->parts()) {
                Part cleaned = CleanPart(ring, true, false, 0.0);
                if (cleaned.size() >= 4)
                    copy->parts().append(std::move(cleaned));
            }
            CopyIdentity(*polygon, *copy);
            return copy;
        }
        auto buffer = std::make_unique<GisShapePolygon>();
        buffer->parts() = bufferRings(GisTopologyGeos::fromPolygon(*polygon, true).get(), distance, quarterSteps, false);
        CopyIdentity(*polygon, *buffer);
        return buffer;
    }
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape)) {
        if (distance == 0.0)
            return std::make_unique<GisShapePolygon>();
        auto buffer = std::make_unique<GisShapePolygon>();
        buffer->parts() = bufferRings(GisTopologyGeos::fromPolyline(*line).get(), distance, quarterSteps, true);
        CopyIdentity(*line, *buffer);
        return buffer;
    }
    return PolygonFromExtent(shape.extent().inflate(distance, distance));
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
