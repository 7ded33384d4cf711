#include "core/spatial/topology/GisTopology.h"
#include "core/spatial/topology/GisTopologySplitPoint.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Core::Topology {

using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

namespace {

// Position of p along segment a-b as a fraction clamped to [0, 1].
double projectionParameter(const GisShapePoint& p, const GisShapePoint& a, const GisShapePoint& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    if (!(lengthSquared > 0.0))
        return 0.0;
    return std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / lengthSquared, 0.0, 1.0);
}

} // namespace

std::vector<std::unique_ptr<GisShape>> GisTopology::SplitByArc(const GisShape& shape,
                                                               const GisShapePolyline& arc) const
{
    const double tol = m_tolerance;
    std::vector<std::unique_ptr<GisShape>> pieces;
    if (Disjoint(shape, arc)) {
        pieces.push_back(CloneShape(shape));
        return pieces;
    }
    const auto giveUp = [&]() {
        std::vector<std::unique_ptr<GisShape>> unsplit;
        unsplit.push_back(FixShapeEx(shape, false));
        return unsplit;
    };
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape);
    if (!polygon || polygon->parts().isEmpty())
        return giveUp();

    // Only the first ring is cut; holes and further rings take no part.
    Part ring = CleanPart(polygon->parts().front(), true, false, tol);
    if (ring.size() <= 3)
        return giveUp();
    ring.removeLast();
    const qsizetype n = ring.size();

    Part line;
    for (const Part& part : arc.parts()) {
        if (CleanPart(part, false, false, tol).size() > 1) {
            line = part;
            break;
        }
    }
    if (line.isEmpty())
        return giveUp();

    QList<GisTopologySplitPoint> splits;
    double travelled = 0.0;
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const GisShapePoint& a = line[i];
        const GisShapePoint& b = line[i + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        for (qsizetype k = 0; k < n; ++k) {
            GisShapePoint hit;
            if (!SegmentIntersectionPoint(a, b, ring[k], ring[(k + 1) % n], tol, &hit))
                continue;
            const bool known = std::any_of(splits.cbegin(), splits.cend(), [&](const GisTopologySplitPoint& s) {
                return SamePoint(s.point, hit, tol);
            });
            if (known)
                continue;
            splits.append({hit, static_cast<int>(k), static_cast<int>(i),
                           travelled + projectionParameter(hit, a, b) * length});
        }
        travelled += length;
    }
    if (splits.size() != 2)
        return giveUp();
    if (splits[1].position < splits[0].position)
        std::swap(splits[0], splits[1]);
    const GisTopologySplitPoint& s1 = splits[0];
    const GisTopologySplitPoint& s2 = splits[1];

    // The cut line from the first split point to the second along the arc.
    Part cut{s1.point};
    for (int index = s1.arcSegment + 1; index <= s2.arcSegment; ++index) {
        if (index < 0 || index >= line.size())
            continue;
        if (!SamePoint(line[index], cut.back(), tol))
            cut.append(line[index]);
    }
    if (!SamePoint(s2.point, cut.back(), tol))
        cut.append(s2.point);

    // Walks the ring forward from the vertex after one edge up to and
    // including the vertex of another; the same edge gives the whole ring.
    const auto walk = [&](Part& piece, int fromEdge, int toEdge) {
        const qsizetype count = ((toEdge - (fromEdge + 1)) % n + n) % n + 1;
        for (qsizetype step = 0; step < count; ++step)
            piece.append(ring[(fromEdge + 1 + step) % n]);
    };
    Part first{s1.point};
    walk(first, s1.ringEdge, s2.ringEdge);
    if (!SamePoint(s2.point, first.back(), tol))
        first.append(s2.point);
    for (qsizetype i = cut.size() - 2; i >= 0; --i)
        first.append(cut[i]);

    Part second{s2.point};
    walk(second, s2.ringEdge, s1.ringEdge);
    if (!SamePoint(s1.point, second.back(), tol))
        second.append(s1.point);
    for (qsizetype i = 1; i < cut.size(); ++i)
        second.append(cut[i]);

    for (Part* piece : {&first, &second}) {
        if (!SamePoint(piece->front(), piece->back(), tol))
            piece->append(piece->front());
        const Part cleaned = CleanPart(*piece, true, false, tol);
        if (cleaned.size() > 3 && std::fabs(RingArea(cleaned)) > tol) {
            auto result = std::make_unique<GisShapePolygon>();
            result->parts().append(cleaned);
            CopyIdentity(shape, *result);
            pieces.push_back(std::move(result));
        }
    }
    if (pieces.empty())
        return giveUp();
    return pieces;
}

std::unique_ptr<GisShapePolyline> GisTopology::ArcMakeConnected(const GisShapePolyline& base,
                                                                const QList<const GisShapePolyline*>& arcs) const
{
    const double tol = m_tolerance;
    auto result = std::make_unique<GisShapePolyline>();
    result->parts() = base.parts();
    CopyIdentity(base, *result);
    QList<Part>& parts = result->parts();
    for (const GisShapePolyline* arc : arcs) {
        if (!arc)
            continue;
        for (const Part& q : arc->parts()) {
            if (q.size() < 2)
                continue;
            for (Part& r : parts) {
                if (r.size() < 2)
                    continue;
                if (SamePoint(r.back(), q.front(), tol)) {
                    r.append(q.mid(1));
                } else if (SamePoint(r.back(), q.back(), tol)) {
                    for (qsizetype i = q.size() - 2; i >= 0; --i)
                        r.append(q[i]);
                } else if (SamePoint(r.front(), q.back(), tol)) {
                    r = q.first(q.size() - 1) + r;
                } else if (SamePoint(r.front(), q.front(), tol)) {
                    Part joined;
                    joined.reserve(q.size() - 1 + r.size());
                    for (qsizetype i = q.size() - 1; i >= 1; --i)
                        joined.append(q[i]);
                    joined.append(r);
                    r = joined;
                } else {
                    continue;
                }
                break;
            }
        }
    }
    return result;
}

std::unique_ptr<GisShapePolyline> GisTopology::ArcSplitOnCross(const GisShapePolyline& line,
                                                               const QList<const GisShapePolyline*>& cutters) const
{
    const double tol = m_tolerance;
    auto result = std::make_unique<GisShapePolyline>();
    CopyIdentity(line, *result);

    // The first cutter segment that properly crosses a-b, and where.
    const auto findCrossing = [&](const GisShapePoint& a, const GisShapePoint& b, GisShapePoint& crossing) {
        for (const GisShapePolyline* cutter : cutters) {
            if (!cutter)
                continue;
            for (const Part& part : cutter->parts()) {
                for (qsizetype i = 0; i + 1 < part.size(); ++i) {
                    if (ProperSegmentIntersection(a, b, part[i], part[i + 1], tol)
                        && SegmentIntersectionPoint(a, b, part[i], part[i + 1], tol, &crossing))
                        return true;
                }
            }
        }
        return false;
    };

    for (const Part& part : line.parts()) {
        if (part.size() < 2)
            continue;
        Part piece{part.front()};
        for (qsizetype k = 1; k < part.size(); ++k) {
            piece.append(part[k]);
            GisShapePoint crossing;
            if (!findCrossing(part[k - 1], part[k], crossing))
                continue;
            piece.back() = crossing;
            result->parts().append(piece);
            piece = Part{crossing};
            if (!SamePoint(crossing, part[k], tol))
                piece.append(part[k]);
        }
        if (piece.size() > 1)
            result->parts().append(piece);
    }
    return result;
}

} // namespace Vantrel::Core::Topology
