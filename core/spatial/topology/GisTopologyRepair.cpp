#include "core/spatial/topology/GisTopology.h"
#include "core/spatial/topology/GisTopologyFinite.h"

#include <cmath>

namespace Vantrel::Core::Topology {

using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

bool GisTopology::CheckShape(const GisShape& shape) const
{
    if (shape.isEmpty())
        return false;
    // A NaN or infinite vertex makes no valid geometry, whatever its ring's area says.
    if (hasNonFiniteVertex(shape))
        return false;
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        return !point->isEmpty();
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape)) {
        for (const Part& part : line->parts()) {
            if (CleanPart(part, false, false, m_tolerance).size() >= 2)
                return true;
        }
        return false;
    }
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape)) {
        // The first usable ring alone decides.
        for (const Part& ring : polygon->parts()) {
            const Part cleaned = CleanPart(ring, true, false, m_tolerance);
            if (cleaned.size() < 4)
                continue;
            return std::fabs(RingArea(cleaned)) > m_tolerance
                && !PartHasSelfIntersection(cleaned, true, m_tolerance);
        }
        return false;
    }
    return false;
}

std::unique_ptr<GisShape> GisTopology::FixShapeEx(const GisShape& shape, bool keepDegenerate) const
{
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape)) {
        auto fixed = std::make_unique<GisShapePolyline>();
        CopyIdentity(shape, *fixed);
        for (const Part& part : line->parts()) {
            Part cleaned = CleanPart(part, false, keepDegenerate, m_tolerance);
            if (!cleaned.isEmpty() || keepDegenerate)
                fixed->parts().append(std::move(cleaned));
        }
        return fixed;
    }
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape)) {
        auto fixed = std::make_unique<GisShapePolygon>();
        CopyIdentity(shape, *fixed);
        for (const Part& ring : polygon->parts()) {
            Part cleaned = CleanPart(ring, true, keepDegenerate, m_tolerance);
            if (keepDegenerate || (!cleaned.isEmpty() && std::fabs(RingArea(cleaned)) > m_tolerance))
                fixed->parts().append(std::move(cleaned));
        }
        return fixed;
    }
    return CloneShape(shape);
}

std::unique_ptr<GisShape> GisTopology::FixShape(const GisShape& shape) const
{
    std::unique_ptr<GisShape> fixed = FixShapeEx(shape, false);
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape);
    auto* result = dynamic_cast<GisShapePolygon*>(fixed.get());
    if (!polygon || !result)
        return fixed;
    // A bow-tie's halves cancel in the signed area, so the step above drops
    // it; untangled by the overlay it is its two triangles, not nothing.
    for (const Part& ring : polygon->parts()) {
        const Part cleaned = CleanPart(ring, true, false, m_tolerance);
        if (cleaned.size() < 4 || std::fabs(RingArea(cleaned)) > m_tolerance
            || !PartHasSelfIntersection(cleaned, true, m_tolerance))
            continue;
        GisShapePolygon single;
        single.parts().append(cleaned);
        const std::unique_ptr<GisShape> untangled = Union(single, single);
        if (const auto* pieces = dynamic_cast<const GisShapePolygon*>(untangled.get())) {
            for (const Part& piece : pieces->parts())
                result->parts().append(piece);
        }
    }
    return fixed;
}

std::unique_ptr<GisShape> GisTopology::ClearShape(const GisShape& shape) const
{
    return FixShapeEx(shape, false);
}

std::unique_ptr<GisShape> GisTopology::FindAndDeleteLoops(const GisShape& shape) const
{
    std::unique_ptr<GisShape> fixed = FixShapeEx(shape, false);
    if (auto* polygon = dynamic_cast<GisShapePolygon*>(fixed.get())) {
        QList<Part> kept;
        for (const Part& ring : polygon->parts()) {
            // A self-intersecting ring is dropped whole, not untangled.
            if (!PartHasSelfIntersection(ring, true, m_tolerance))
                kept.append(ring);
        }
        polygon->parts() = kept;
    }
    return fixed;
}

QList<GisShapePoint> GisTopology::GetCrossings(const GisShape& a, const GisShape& b) const
{
    const double tol = m_tolerance;
    QList<GisShapePoint> crossings;
    const QList<Part> partsA = BoundaryPartsOf(a);
    const QList<Part> partsB = BoundaryPartsOf(b);
    const auto appendOnSegments = [&](const GisShapePoint& p, const Part& part) {
        for (qsizetype i = 0; i + 1 < part.size(); ++i) {
            if (PointOnSegment(p, part[i], part[i + 1], tol))
                crossings.append(p);
        }
    };
    for (const Part& pa : partsA) {
        for (const Part& pb : partsB) {
            if (pa.size() == 1 && pb.size() == 1) {
                if (std::hypot(pa.front().x() - pb.front().x(), pa.front().y() - pb.front().y()) <= tol)
                    crossings.append(pa.front());
                continue;
            }
            if (pa.size() == 1) {
                appendOnSegments(pa.front(), pb);
                continue;
            }
            if (pb.size() == 1) {
                appendOnSegments(pb.front(), pa);
                continue;
            }
            for (qsizetype i = 0; i + 1 < pa.size(); ++i) {
                for (qsizetype j = 0; j + 1 < pb.size(); ++j) {
                    GisShapePoint hit;
                    if (!SegmentIntersectionPoint(pa[i], pa[i + 1], pb[j], pb[j + 1], tol, &hit))
                        continue;
                    bool known = false;
                    for (const GisShapePoint& c : crossings) {
                        if (SamePoint(c, hit, tol)) {
                            known = true;
                            break;
                        }
                    }
                    if (!known)
                        crossings.append(hit);
                }
            }
        }
    }
    return crossings;
}

} // namespace Vantrel::Core::Topology
