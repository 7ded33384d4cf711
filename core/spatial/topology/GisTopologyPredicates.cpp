#include "core/spatial/topology/GisTopology.h"

namespace Vantrel::Core::Topology {

using Shapes::GisShape;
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
    // One vertex in the other shape settles it: a shape of several parts can
    // have one part inside the other and one apart, with no boundary contact.
    const bool meet = BoundariesIntersect(a, b, m_tolerance, false) || SomeVertexInOrOn(a, b, m_tolerance)
        || SomeVertexInOrOn(b, a, m_tolerance);
    return !meet;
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
    return !WholeWithin(a, b, tol) && !WholeWithin(b, a, tol);
}

bool GisTopology::Cross(const GisShape& a, const GisShape& b) const
{
    return !Disjoint(a, b) && BoundariesIntersect(a, b, m_tolerance, true);
}

bool GisTopology::Within(const GisShape& a, const GisShape& b) const
{
    if (a.isEmpty() || b.isEmpty() || SameGeometry(a, b, m_tolerance))
        return false;
    return WholeWithin(a, b, m_tolerance);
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
