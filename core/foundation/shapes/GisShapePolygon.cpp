#include "core/foundation/shapes/GisShapePolygon.h"

#include "core/foundation/shapes/GisPartGeometry.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace Vantrel::Core::Shapes {

GisShapePolygon::GisShapePolygon()
{
    setShapeType(GisShapeType::Polygon);
}

GisShapePolygon::GisShapePolygon(const GisShapePolygon& other) = default;

GisShapePolygon::GisShapePolygon(GisShapePolygon&& other) noexcept
    : GisShape(other)
    , m_parts(std::exchange(other.m_parts, {}))
{
}

GisShapePolygon& GisShapePolygon::operator=(const GisShapePolygon& other) = default;

GisShapePolygon& GisShapePolygon::operator=(GisShapePolygon&& other) noexcept
{
    if (this != &other) {
        GisShape::operator=(other);
        m_parts = std::exchange(other.m_parts, {});
    }
    return *this;
}

GisShapePolygon::~GisShapePolygon() = default;

GisExtent GisShapePolygon::extent() const
{
    return GisPartGeometry::extentOf(m_parts);
}

bool GisShapePolygon::isEmpty() const
{
    return !GisPartGeometry::hasSegment(m_parts);
}

bool GisShapePolygon::contains(const GisShapePoint& point, double /*tolerance*/) const
{
    if (!extent().contains(point))
        return false;
    return insideSomePart(point);
}

// A point is inside when it is inside some part (an outer ring less the
// holes directly in it): holes stay holes whatever the winding, and parts
// that overlap or repeat, as merged or collected features have, stay filled.
bool GisShapePolygon::insideSomePart(const GisShapePoint& point) const
{
    return GisPartGeometry::insideSomePart(point, m_parts);
}

std::unique_ptr<GisShape> GisShapePolygon::clone() const
{
    auto copy = std::make_unique<GisShapePolygon>();
    copy->m_parts = m_parts;
    copyAttributesTo(*copy);
    return copy;
}

std::unique_ptr<GisShape> GisShapePolygon::simplify(double tolerance) const
{
    auto result = std::make_unique<GisShapePolygon>();
    for (const Ring& ring : m_parts) {
        const bool closed = ring.size() >= 3 && ring.first().x() == ring.last().x()
            && ring.first().y() == ring.last().y();
        const Ring work = closed ? ring.first(ring.size() - 1) : ring;
        Ring simplified = GisPartGeometry::simplifyPart(work, tolerance);
        if (simplified.size() < 3)
            continue;
        if (closed)
            simplified.append(simplified.first());
        result->m_parts.append(std::move(simplified));
    }
    copyAttributesTo(*result);
    return result;
}

GisShapePoint GisShapePolygon::centroid() const
{
    for (const Ring& ring : m_parts) {
        if (ring.size() < 3)
            continue;
        GisShapePoint c = calculatePolygonCentroid(ring);
        if (!c.isEmpty())
            return c;
    }
    double sumX = 0.0;
    double sumY = 0.0;
    qsizetype count = 0;
    for (const Ring& ring : m_parts) {
        for (const GisShapePoint& p : ring) {
            sumX += p.x();
            sumY += p.y();
            ++count;
        }
    }
    if (count == 0)
        return GisShapePoint();
    return GisShapePoint(sumX / static_cast<double>(count), sumY / static_cast<double>(count));
}

GisShapePoint GisShapePolygon::labelPoint() const
{
    const GisShapePoint c = centroid();
    if (!c.isEmpty() && extent().contains(c) && insideSomePart(c))
        return c;
    const GisShapePoint f = findInteriorPoint();
    return f.isEmpty() ? c : f;
}

GisShapePoint GisShapePolygon::calculatePolygonCentroid(const Ring& ring)
{
    const qsizetype n = ring.size();
    double sumC = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const GisShapePoint& a = ring[i];
        const GisShapePoint& b = ring[(i + 1) % n];
        const double c = a.x() * b.y() - b.x() * a.y();
        sumC += c;
        sumX += (a.x() + b.x()) * c;
        sumY += (a.y() + b.y()) * c;
    }
    const double area = 0.5 * sumC;
    if (std::fabs(area) < 1e-12)
        return GisShapePoint();
    return GisShapePoint(sumX / (6.0 * area), sumY / (6.0 * area));
}

bool GisShapePolygon::pointInPolygon(const GisShapePoint& point, const Ring& ring)
{
    return GisPartGeometry::pointInRing(point, ring);
}

double GisShapePolygon::distanceToBoundary(const GisShapePoint& point) const
{
    double best = DBL_MAX;
    for (const Ring& ring : m_parts) {
        for (qsizetype i = 0; i + 1 < ring.size(); ++i) {
            const double d = GisPartGeometry::distancePointToSegment(point, ring[i], ring[i + 1]);
            if (!std::isnan(d) && d < best)
                best = d;
        }
    }
    return best;
}

GisShapePoint GisShapePolygon::findInteriorPoint() const
{
    const GisExtent e = extent();
    if (e.isEmpty())
        return GisShapePoint();
    GisShapePoint best;
    double bestDistance = 0.0;
    bool found = false;
    // The candidate inside the polygon farthest from its boundary wins.
    const auto consider = [&](const GisShapePoint& candidate) {
        if (!insideSomePart(candidate))
            return;
        const double d = distanceToBoundary(candidate);
        if (!found || d > bestDistance) {
            best = candidate;
            bestDistance = d;
            found = true;
        }
    };
    for (int i = 0; i <= 10; ++i) {
        for (int j = 0; j <= 10; ++j) {
            const GisShapePoint candidate(e.xMin() + e.width() * i / 10.0,
                                          e.yMin() + e.height() * j / 10.0);
            if (extent().contains(candidate))
                consider(candidate);
        }
    }
    if (found)
        return best;
    // A part thinner than the grid's steps: the middle of the widest span
    // of a line across each part, the farthest from the boundary wins.
    for (const QList<qsizetype>& group : GisPartGeometry::partGroups(m_parts)) {
        const GisShapePoint candidate = GisPartGeometry::interiorPointOfPart(m_parts, group);
        if (!candidate.isEmpty())
            consider(candidate);
    }
    return best;
}

} // namespace Vantrel::Core::Shapes
