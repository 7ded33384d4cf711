#include "core/spatial/topology/GisTopology.h"
#include "core/spatial/topology/GisTopologyGeos.h"

namespace Vantrel::Core::Topology {

using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

// The order of the tests in each predicate is part of its behaviour: the
// relate matrix is picked by the first predicate that holds.

bool GisTopology::Equality(const GisShape& a, const GisShape& b) const
{
    return SameGeometry(a, b, m_tolerance);
}

bool GisTopology::Disjoint(const GisShape& a, const GisShape& b) const
{
    if (a.isEmpty() || b.isEmpty())
        return true;
    if (!a.extent().inflate(m_tolerance, m_tolerance).intersects(b.extent()))
        return true;
    return !Meet(a, b, m_tolerance);
}

bool GisTopology::Meet(const GisShape& a, const GisShape& b, double tol)
{
    // A point is settled by the shape's own test, with the tolerance.
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&a))
        return ContainsPoint(b, *point, tol);
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&b))
        return ContainsPoint(a, *point, tol);
    const GisTopologyGeos::Geometry geosA = GisTopologyGeos::fromShape(a);
    const GisTopologyGeos::Geometry geosB = GisTopologyGeos::fromShape(b);
    if (!geosA || !geosB)
        return BoundariesIntersect(a, b, tol, false);
    if (GisTopologyGeos::predicate(geosA.get(), geosB.get(), GisTopologyGeos::Predicate::Intersects))
        return true;
    return tol > 0.0 && GisTopologyGeos::withinDistance(geosA.get(), geosB.get(), tol);
}

bool GisTopology::InOrOn(const GisShape& a, const GisShape& b, double tol)
{
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&a))
        return !point->isEmpty() && ContainsPoint(b, *point, tol);
    const GisTopologyGeos::Geometry geosA = GisTopologyGeos::fromShape(a);
    const GisTopologyGeos::Geometry geosB = GisTopologyGeos::fromShape(b);
    if (!geosA || !geosB)
        return false;
    return GisTopologyGeos::predicate(geosA.get(), geosB.get(), GisTopologyGeos::Predicate::CoveredBy);
}

bool GisTopology::Intersect(const GisShape& a, const GisShape& b) const
{
    return !Disjoint(a, b);
}

bool GisTopology::Touch(const GisShape& a, const GisShape& b) const
{
    const double tol = m_tolerance;
    if (Disjoint(a, b) || SameGeometry(a, b, tol) || !BoundariesIntersect(a, b, tol, false))
        return false;
    if (HasInteriorPointInOther(a, b, tol) || HasInteriorPointInOther(b, a, tol))
        return false;
    // Shapes whose every vertex lies on or outside the other can still share
    // inside: a piece of a segment between such vertices runs through it.
    if (SomePieceInInterior(a, b, tol) || SomePieceInInterior(b, a, tol))
        return false;
    return !InOrOn(a, b, tol) && !InOrOn(b, a, tol);
}

bool GisTopology::Cross(const GisShape& a, const GisShape& b) const
{
    return !Disjoint(a, b) && BoundariesIntersect(a, b, m_tolerance, true);
}

bool GisTopology::Within(const GisShape& a, const GisShape& b) const
{
    if (a.isEmpty() || b.isEmpty() || SameGeometry(a, b, m_tolerance))
        return false;
    return InOrOn(a, b, m_tolerance);
}

bool GisTopology::Contains(const GisShape& a, const GisShape& b) const
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return Within(b, a);
}

bool GisTopology::Overlap(const GisShape& a, const GisShape& b) const
{
    if (Disjoint(a, b) || SameGeometry(a, b, m_tolerance) || Within(a, b) || Within(b, a))
        return false;
    return a.shapeType() == b.shapeType();
}

QString GisTopology::Relate(const GisShape& a, const GisShape& b) const
{
    if (SameGeometry(a, b, m_tolerance))
        return QStringLiteral("T*F**FFF*");
    if (Disjoint(a, b))
        return QStringLiteral("FF*FF****");
    if (Touch(a, b))
        return QStringLiteral("F***T****");
    if (Cross(a, b))
        return QStringLiteral("T*T******");
    if (Within(a, b))
        return QStringLiteral("T*F**F***");
    if (Contains(a, b))
        return QStringLiteral("T*****FF*");
    if (Overlap(a, b))
        return QStringLiteral("T*T***T**");
    return QStringLiteral("T********");
}

bool GisTopology::Relate(const GisShape& a, const GisShape& b, const QString& pattern) const
{
    return RelationMatches(Relate(a, b), pattern);
}

int GisTopology::FindSameOnList(const QList<const GisShape*>& list, const GisShape& shape) const
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const GisShape* entry = list[i];
        if (entry && SameGeometry(*entry, shape, m_tolerance))
            return static_cast<int>(i);
    }
    return -1;
}

bool GisTopology::ArcFind(const GisShapePolyline& arc, const QList<const GisShapePolyline*>& list, int& index) const
{
    index = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const GisShapePolyline* entry = list[i];
        if (entry && SameGeometry(*entry, arc, m_tolerance)) {
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

} // namespace Vantrel::Core::Topology
