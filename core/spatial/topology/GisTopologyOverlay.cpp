#include "core/spatial/topology/GisTopology.h"
#include "core/spatial/topology/GisTopologyExact.h"
#include "core/spatial/topology/GisTopologyPathFrame.h"
#include "core/spatial/topology/GisTopologyRingNesting.h"
#include "core/foundation/shapes/GisPartGeometry.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>

namespace Vantrel::Core::Topology {

using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

// ---------------------------------------------------------------------------
// Path conversion

GisTopology::Part GisTopology::NormalizeRingExact(const Part& ring)
{
    Part kept;
    kept.reserve(ring.size() + 1);
    for (const GisShapePoint& p : ring) {
        if (!kept.isEmpty() && Exact::samePosition(p, kept.back()))
            continue;
        kept.append(p);
    }
    if (kept.size() > 2 && !Exact::samePosition(kept.front(), kept.back()))
        kept.append(kept.front());
    if (kept.size() < 4)
        kept.clear();
    return kept;
}

namespace {

double frameArea(const QPolygonF& ring)
{
    double sum = 0.0;
    for (qsizetype i = 0; i + 1 < ring.size(); ++i)
        sum += ring[i].x() * ring[i + 1].y() - ring[i + 1].x() * ring[i].y();
    return 0.5 * sum;
}

// The same closed ring, from any start vertex and in either direction.
bool sameRing(const GisTopology::Part& a, const GisTopology::Part& b)
{
    const qsizetype n = a.size() - 1;
    if (n < 3 || b.size() != a.size())
        return false;
    qsizetype start = -1;
    for (qsizetype i = 0; i < n && start < 0; ++i) {
        if (Exact::samePosition(a.front(), b[i]))
            start = i;
    }
    if (start < 0)
        return false;
    for (const int step : {1, -1}) {
        bool all = true;
        for (qsizetype k = 1; k < n && all; ++k)
            all = Exact::samePosition(a[k], b[((start + step * k) % n + n) % n]);
        if (all)
            return true;
    }
    return false;
}

} // namespace

QPainterPath GisTopology::PolygonToPath(const GisShapePolygon& polygon, const GisTopologyPathFrame& frame)
{
    QList<Part> rings;
    // Rings by extent, to find a repeated ring without comparing all pairs.
    std::map<std::array<double, 4>, QList<qsizetype>> byExtent;
    for (const Part& ring : polygon.parts()) {
        // Qt's clipper crashes on NaN and infinite coordinates (its own
        // lineTo refuses them), so such points are left out of the path.
        Part finite;
        finite.reserve(ring.size());
        for (const GisShapePoint& p : ring) {
            if (std::isfinite(p.x()) && std::isfinite(p.y()))
                finite.append(p);
        }
        Part normalized = NormalizeRingExact(finite);
        if (normalized.isEmpty())
            continue;
        // A repeated ring (a feature collected twice) adds nothing.
        const Shapes::GisExtent e = Shapes::GisPartGeometry::extentOf({normalized});
        QList<qsizetype>& sameExtent = byExtent[{e.xMin(), e.yMin(), e.xMax(), e.yMax()}];
        const bool repeated = std::any_of(sameExtent.cbegin(), sameExtent.cend(),
                                          [&](qsizetype k) { return sameRing(rings[k], normalized); });
        if (repeated)
            continue;
        sameExtent.append(rings.size());
        rings.append(std::move(normalized));
    }
    // Read as contains reads it, as the union of the parts: under the winding
    // rule with outer rings counter-clockwise and each hole clockwise once
    // for every outer ring it lies directly in, the winding number at a
    // point is the number of parts it is in.
    QList<int> depths(rings.size(), 0);
    QList<int> weights(rings.size(), 1);
    if (rings.size() > 1) {
        const QList<QList<qsizetype>> containers = Shapes::GisPartGeometry::ringContainers(rings);
        depths = Shapes::GisPartGeometry::ringDepths(containers);
        for (qsizetype i = 0; i < rings.size(); ++i) {
            if (depths[i] % 2 == 0)
                continue;
            weights[i] = static_cast<int>(std::count_if(containers[i].cbegin(), containers[i].cend(),
                                                        [&](qsizetype j) { return depths[j] == depths[i] - 1; }));
            weights[i] = std::max(weights[i], 1);
        }
    }
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (qsizetype i = 0; i < rings.size(); ++i) {
        QPolygonF points;
        points.reserve(rings[i].size());
        for (const GisShapePoint& p : rings[i])
            points.append(frame.toFrame(p));
        const bool wantCounterClockwise = depths[i] % 2 == 0;
        if ((frameArea(points) > 0.0) != wantCounterClockwise)
            std::reverse(points.begin(), points.end());
        for (int k = 0; k < weights[i]; ++k)
            path.addPolygon(points);
    }
    return path.simplified();
}

std::unique_ptr<GisShape> GisTopology::PathToPolygon(const QPainterPath& path, const GisShape& source,
                                                     const GisTopologyPathFrame& frame)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    if (!path.isEmpty()) {
        const QList<QPolygonF> subpaths = path.simplified().toSubpathPolygons(QTransform());
        QList<Part> rings;
        QList<QPolygonF> frameRings;
        for (const QPolygonF& subpath : subpaths) {
            // Cleaned and measured in the frame, where a small ring far from
            // the origin still has a well-conditioned shoelace area.
            Part frameRing;
            frameRing.reserve(subpath.size() + 1);
            for (const QPointF& q : subpath) {
                const GisShapePoint p(q.x(), q.y());
                if (frameRing.isEmpty() || !Exact::samePosition(p, frameRing.back()))
                    frameRing.append(p);
            }
            frameRing = NormalizeRingExact(frameRing);
            if (frameRing.size() <= 3 || !(std::fabs(RingArea(frameRing)) > 0.0))
                continue;
            Part ring;
            ring.reserve(frameRing.size());
            for (const GisShapePoint& q : frameRing) {
                const GisShapePoint p = frame.fromFrame(q.x(), q.y());
                if (ring.isEmpty() || !Exact::samePosition(p, ring.back()))
                    ring.append(p);
            }
            ring = NormalizeRingExact(ring);
            if (ring.size() > 3) {
                rings.append(ring);
                frameRings.append(subpath);
            }
        }
        // Qt keeps each ring's input orientation, so a hole can come back
        // oriented like its outer ring, which the winding rule reads as
        // filled; orient by depth so both rules see the same region.
        GisTopologyRingNesting::orientByDepth(rings, frameRings);
        polygon->parts() = rings;
    }
    CopyIdentity(source, *polygon);
    return polygon;
}

GisShapePolygon GisTopology::SnapToVertices(const GisShapePolygon& polygon, const GisShapePolygon& target, double tol)
{
    GisShapePolygon snapped(polygon);
    if (!(tol > 0.0))
        return snapped;
    Part anchors;
    for (const Part& ring : target.parts()) {
        for (const GisShapePoint& p : ring) {
            if (std::isfinite(p.x()) && std::isfinite(p.y()))
                anchors.append(p);
        }
    }
    if (anchors.isEmpty())
        return snapped;
    std::sort(anchors.begin(), anchors.end(), LessPoint);
    const auto byX = [](const GisShapePoint& p, double x) { return p.x() < x; };
    for (Part& ring : snapped.parts()) {
        for (GisShapePoint& p : ring) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            for (auto it = std::lower_bound(anchors.cbegin(), anchors.cend(), p.x() - tol, byX);
                 it != anchors.cend() && it->x() <= p.x() + tol; ++it) {
                if (SamePoint(*it, p, tol)) {
                    p = GisShapePoint(it->x(), it->y());
                    break;
                }
            }
        }
    }
    return snapped;
}

std::unique_ptr<GisShape> GisTopology::PolygonPathOperation(const GisShapePolygon& a, const GisShapePolygon& b,
                                                            PathOperation operation, double tol)
{
    // Qt's clipper compares exactly: an edge that two neighbours share,
    // written a hair apart by different tools, would not be shared.
    const GisShapePolygon snappedB = SnapToVertices(b, a, tol);
    const GisTopologyPathFrame frame(a, snappedB);
    const QPainterPath pathA = PolygonToPath(a, frame);
    const QPainterPath pathB = PolygonToPath(snappedB, frame);
    QPainterPath result;
    switch (operation) {
    case PathOperation::Unite:
        result = pathA.united(pathB);
        break;
    case PathOperation::Intersect:
        result = pathA.intersected(pathB);
        break;
    case PathOperation::Subtract:
        result = pathA.subtracted(pathB);
        break;
    case PathOperation::SymmetricalDifference:
        result = pathA.united(pathB).subtracted(pathA.intersected(pathB));
        break;
    }
    return PathToPolygon(result, a, frame);
}

// ---------------------------------------------------------------------------
// Overlays

std::unique_ptr<GisShape> GisTopology::Union(const GisShape& a, const GisShape& b) const
{
    if (a.isEmpty())
        return CloneShape(b);
    if (b.isEmpty())
        return CloneShape(a);
    const auto* polygonA = dynamic_cast<const GisShapePolygon*>(&a);
    const auto* polygonB = dynamic_cast<const GisShapePolygon*>(&b);
    if (polygonA && polygonB)
        return PolygonPathOperation(*polygonA, *polygonB, PathOperation::Unite, m_tolerance);
    if (Contains(a, b))
        return CloneShape(a);
    if (Contains(b, a))
        return CloneShape(b);
    const auto* lineA = dynamic_cast<const GisShapePolyline*>(&a);
    const auto* lineB = dynamic_cast<const GisShapePolyline*>(&b);
    if (lineA && lineB) {
        auto joined = std::make_unique<GisShapePolyline>();
        joined->parts() = lineA->parts() + lineB->parts();
        joined->attributes() = a.attributes();
        return joined;
    }
    return ConvexHull(a, b);
}

std::unique_ptr<GisShape> GisTopology::Intersection(const GisShape& a, const GisShape& b) const
{
    const auto* polygonA = dynamic_cast<const GisShapePolygon*>(&a);
    const auto* polygonB = dynamic_cast<const GisShapePolygon*>(&b);
    if (polygonA && polygonB)
        return PolygonPathOperation(*polygonA, *polygonB, PathOperation::Intersect, m_tolerance);
    if (Disjoint(a, b))
        return EmptyLike(a);
    if (Within(a, b))
        return CloneShape(a);
    if (Within(b, a))
        return CloneShape(b);
    if (std::unique_ptr<GisShape> parts = PartsWithin(a, b))
        return parts;
    if (std::unique_ptr<GisShape> parts = PartsWithin(b, a))
        return parts;
    const QList<GisShapePoint> crossings = GetCrossings(a, b);
    if (crossings.isEmpty())
        return EmptyLike(a);
    if (crossings.size() == 1)
        return std::make_unique<GisShapePoint>(crossings.front().x(), crossings.front().y());
    auto line = std::make_unique<GisShapePolyline>();
    line->parts().append(crossings);
    return line;
}

std::unique_ptr<GisShape> GisTopology::PartsWithin(const GisShape& a, const GisShape& b) const
{
    // A line of several parts, each wholly inside b or wholly apart from it,
    // meets b in the parts inside.
    const auto* line = dynamic_cast<const GisShapePolyline*>(&a);
    if (!line || line->parts().size() < 2)
        return nullptr;
    QList<Part> inside;
    for (const Part& part : line->parts()) {
        GisShapePolyline single;
        single.parts().append(part);
        if (single.isEmpty() || Disjoint(single, b))
            continue;
        if (!Within(single, b))
            return nullptr;
        inside.append(part);
    }
    if (inside.isEmpty())
        return nullptr;
    auto result = std::make_unique<GisShapePolyline>();
    result->parts() = inside;
    CopyIdentity(a, *result);
    return result;
}

std::unique_ptr<GisShape> GisTopology::Difference(const GisShape& a, const GisShape& b) const
{
    const auto* polygonA = dynamic_cast<const GisShapePolygon*>(&a);
    const auto* polygonB = dynamic_cast<const GisShapePolygon*>(&b);
    if (polygonA && polygonB)
        return PolygonPathOperation(*polygonA, *polygonB, PathOperation::Subtract, m_tolerance);
    if (!Disjoint(a, b) && (Contains(b, a) || SameGeometry(a, b, m_tolerance)))
        return EmptyLike(a);
    return CloneShape(a);
}

std::unique_ptr<GisShape> GisTopology::SymmetricalDifference(const GisShape& a, const GisShape& b) const
{
    const auto* polygonA = dynamic_cast<const GisShapePolygon*>(&a);
    const auto* polygonB = dynamic_cast<const GisShapePolygon*>(&b);
    if (polygonA && polygonB)
        return PolygonPathOperation(*polygonA, *polygonB, PathOperation::SymmetricalDifference, m_tolerance);
    const std::unique_ptr<GisShape> aMinusB = Difference(a, b);
    const std::unique_ptr<GisShape> bMinusA = Difference(b, a);
    return Union(*aMinusB, *bMinusA);
}

std::unique_ptr<GisShape> GisTopology::Combine(const GisShape& a, const GisShape& b,
                                               GisTopologyCombineType type) const
{
    switch (type) {
    case GisTopologyCombineType::Union:
        return Union(a, b);
    case GisTopologyCombineType::Intersection:
        return Intersection(a, b);
    case GisTopologyCombineType::Difference:
        return Difference(a, b);
    case GisTopologyCombineType::SymmetricalDifference:
        return SymmetricalDifference(a, b);
    }
    return EmptyLike(a);
}

} // namespace Vantrel::Core::Topology
