#include "core/spatial/topology/GisTopology.h"
#include "core/spatial/topology/GisTopologyGeos.h"

namespace Vantrel::Core::Topology {

using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

// ---------------------------------------------------------------------------
// Overlays through GEOS

namespace {

GisTopologyGeos::Overlay geosOperation(GisTopologyCombineType type)
{
    switch (type) {
    case GisTopologyCombineType::Union:
        return GisTopologyGeos::Overlay::Union;
    case GisTopologyCombineType::Intersection:
        return GisTopologyGeos::Overlay::Intersection;
    case GisTopologyCombineType::Difference:
        return GisTopologyGeos::Overlay::Difference;
    case GisTopologyCombineType::SymmetricalDifference:
        break;
    }
    return GisTopologyGeos::Overlay::SymmetricalDifference;
}

} // namespace

std::unique_ptr<GisShape> GisTopology::PolygonOverlay(const GisShapePolygon& a, const GisShapePolygon& b,
                                                      GisTopologyCombineType operation)
{
    const GisTopologyGeos::Geometry geosA = GisTopologyGeos::fromPolygon(a);
    const GisTopologyGeos::Geometry geosB = GisTopologyGeos::fromPolygon(b);
    const GisTopologyGeos::Geometry result
        = GisTopologyGeos::overlay(geosA.get(), geosB.get(), geosOperation(operation));
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts() = GisTopologyGeos::polygonRings(result.get());
    CopyIdentity(a, *polygon);
    return polygon;
}

std::unique_ptr<GisShape> GisTopology::LineOverlay(const GisShape& a, const GisShape& b,
                                                   GisTopologyCombineType operation)
{
    const GisTopologyGeos::Geometry geosA = GisTopologyGeos::fromShape(a);
    const GisTopologyGeos::Geometry geosB = GisTopologyGeos::fromShape(b);
    const GisTopologyGeos::Geometry result
        = GisTopologyGeos::overlay(geosA.get(), geosB.get(), geosOperation(operation));
    QList<Part> lines;
    Part points;
    GisTopologyGeos::linesAndPoints(result.get(), lines, points);
    if (!lines.isEmpty()) {
        // The clipped lines carry the identity of the line they were cut from.
        auto line = std::make_unique<GisShapePolyline>();
        line->parts() = std::move(lines);
        CopyIdentity(dynamic_cast<const GisShapePolyline*>(&a) ? a : b, *line);
        return line;
    }
    // Points only, as the crossings of two lines are given.
    if (points.size() == 1)
        return std::make_unique<GisShapePoint>(points.front().x(), points.front().y());
    if (points.isEmpty())
        return EmptyLike(a);
    auto line = std::make_unique<GisShapePolyline>();
    line->parts().append(points);
    return line;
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
        return PolygonOverlay(*polygonA, *polygonB, GisTopologyCombineType::Union);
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

namespace {

// A line with a line or a polygon: its result is made of lines.
bool lineOverlay(const GisShape& a, const GisShape& b)
{
    const auto isArea = [](const GisShape& s) { return dynamic_cast<const GisShapePolygon*>(&s) != nullptr; };
    const auto isLine = [](const GisShape& s) { return dynamic_cast<const GisShapePolyline*>(&s) != nullptr; };
    return (isLine(a) && (isLine(b) || isArea(b))) || (isArea(a) && isLine(b));
}

} // namespace

std::unique_ptr<GisShape> GisTopology::Intersection(const GisShape& a, const GisShape& b) const
{
    const auto* polygonA = dynamic_cast<const GisShapePolygon*>(&a);
    const auto* polygonB = dynamic_cast<const GisShapePolygon*>(&b);
    if (polygonA && polygonB)
        return PolygonOverlay(*polygonA, *polygonB, GisTopologyCombineType::Intersection);
    if (Disjoint(a, b))
        return EmptyLike(a);
    if (lineOverlay(a, b))
        return LineOverlay(a, b, GisTopologyCombineType::Intersection);
    if (Within(a, b))
        return CloneShape(a);
    if (Within(b, a))
        return CloneShape(b);
    const QList<GisShapePoint> crossings = GetCrossings(a, b);
    if (crossings.isEmpty())
        return EmptyLike(a);
    if (crossings.size() == 1)
        return std::make_unique<GisShapePoint>(crossings.front().x(), crossings.front().y());
    auto line = std::make_unique<GisShapePolyline>();
    line->parts().append(crossings);
    return line;
}

std::unique_ptr<GisShape> GisTopology::Difference(const GisShape& a, const GisShape& b) const
{
    const auto* polygonA = dynamic_cast<const GisShapePolygon*>(&a);
    const auto* polygonB = dynamic_cast<const GisShapePolygon*>(&b);
    if (polygonA && polygonB)
        return PolygonOverlay(*polygonA, *polygonB, GisTopologyCombineType::Difference);
    if (!Disjoint(a, b) && (Contains(b, a) || SameGeometry(a, b, m_tolerance)))
        return EmptyLike(a);
    if (dynamic_cast<const GisShapePolyline*>(&a) && lineOverlay(a, b) && !Disjoint(a, b))
        return LineOverlay(a, b, GisTopologyCombineType::Difference);
    return CloneShape(a);
}

std::unique_ptr<GisShape> GisTopology::SymmetricalDifference(const GisShape& a, const GisShape& b) const
{
    const auto* polygonA = dynamic_cast<const GisShapePolygon*>(&a);
    const auto* polygonB = dynamic_cast<const GisShapePolygon*>(&b);
    if (polygonA && polygonB)
        return PolygonOverlay(*polygonA, *polygonB, GisTopologyCombineType::SymmetricalDifference);
    if (dynamic_cast<const GisShapePolyline*>(&a) && dynamic_cast<const GisShapePolyline*>(&b) && !a.isEmpty()
        && !b.isEmpty())
        return LineOverlay(a, b, GisTopologyCombineType::SymmetricalDifference);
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
