#include "GeosXmlKeptDefinitions.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <algorithm>
#include <cmath>

namespace TopologyTest {

using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Ring = QList<GisShapePoint>;

namespace {

constexpr double tol = GeosXmlKeptDefinitions::Tolerance;
// Beyond this many segment pairs the vertex and segment model is not run.
constexpr double maxSegmentPairs = 4e6;

Ring verticesOf(const GisShape& shape)
{
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        return point->isEmpty() ? Ring() : Ring{*point};
    const QList<Ring>* parts = nullptr;
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        parts = &line->parts();
    else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        parts = &polygon->parts();
    Ring all;
    for (const Ring& part : parts ? *parts : QList<Ring>())
        all.append(part);
    return all;
}

QList<Ring> boundaryParts(const GisShape& shape)
{
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        return point->isEmpty() ? QList<Ring>() : QList<Ring>{Ring{*point}};
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        return line->parts();
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        return polygon->parts();
    return {};
}

double distanceToSegment(const GisShapePoint& p, const GisShapePoint& a, const GisShapePoint& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared <= 2.220446049250313e-16)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    const double t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

bool onSegment(const GisShapePoint& p, const GisShapePoint& a, const GisShapePoint& b)
{
    return distanceToSegment(p, a, b) <= tol && p.x() >= std::min(a.x(), b.x()) - tol
        && p.x() <= std::max(a.x(), b.x()) + tol && p.y() >= std::min(a.y(), b.y()) - tol
        && p.y() <= std::max(a.y(), b.y()) + tol;
}

bool near(const GisShapePoint& p, const GisShapePoint& q)
{
    const double dx = p.x() - q.x();
    const double dy = p.y() - q.y();
    return dx * dx + dy * dy <= tol * tol;
}

// The segment meeting test with its one tolerance on the determinant and on
// both parameters; out is the meeting point.
bool segmentsMeet(const GisShapePoint& p1, const GisShapePoint& p2, const GisShapePoint& p3, const GisShapePoint& p4,
                  GisShapePoint& out)
{
    const double rx = p2.x() - p1.x();
    const double ry = p2.y() - p1.y();
    const double sx = p4.x() - p3.x();
    const double sy = p4.y() - p3.y();
    const double den = sy * rx - sx * ry;
    if (std::fabs(den) > tol) {
        const double t = ((p3.x() - p1.x()) * sy - (p3.y() - p1.y()) * sx) / den;
        const double u = ((p3.x() - p1.x()) * ry - (p3.y() - p1.y()) * rx) / den;
        if (t < -tol || t > 1 + tol || u < -tol || u > 1 + tol)
            return false;
        out = GisShapePoint(p1.x() + t * rx, p1.y() + t * ry);
        return true;
    }
    for (const auto& [p, a, b] : {std::tuple(p1, p3, p4), std::tuple(p2, p3, p4), std::tuple(p3, p1, p2),
                                  std::tuple(p4, p1, p2)}) {
        if (onSegment(p, a, b)) {
            out = p;
            return true;
        }
    }
    return false;
}

bool onSomeSegment(const GisShapePoint& p, const Ring& part)
{
    for (qsizetype i = 0; i + 1 < part.size(); ++i) {
        if (onSegment(p, part[i], part[i + 1]))
            return true;
    }
    return false;
}

} // namespace

GeosXmlKeptDefinitions::GeosXmlKeptDefinitions(GeosXmlGeometry& geos, const GisShape& a, const GEOSGeometry* ga,
                                               const GisShape& b, const GEOSGeometry* gb)
    : m_geos(geos)
    , m_a{&a, ga}
    , m_b{&b, gb}
{
}

bool GeosXmlKeptDefinitions::sameGeometry() const
{
    if (m_a.shape->shapeType() != m_b.shape->shapeType())
        return false;
    const Ring va = verticesOf(*m_a.shape);
    const Ring vb = verticesOf(*m_b.shape);
    if (va.size() != vb.size())
        return false;
    for (qsizetype i = 0; i < va.size(); ++i) {
        if (!near(va[i], vb[i]))
            return false;
    }
    return true;
}

bool GeosXmlKeptDefinitions::disjoint() const
{
    if (m_a.shape->isEmpty() || m_b.shape->isEmpty())
        return true;
    GEOSContextHandle_t c = m_geos.context();
    return GEOSIntersects_r(c, m_a.geometry, m_b.geometry) != 1
        && GEOSDistanceWithin_r(c, m_a.geometry, m_b.geometry, tol) != 1;
}

bool GeosXmlKeptDefinitions::within(bool reversed) const
{
    const Operand& a = reversed ? m_b : m_a;
    const Operand& b = reversed ? m_a : m_b;
    if (a.shape->isEmpty() || b.shape->isEmpty() || sameGeometry())
        return false;
    // A point is in or on within the tolerance.
    if (dynamic_cast<const GisShapePoint*>(a.shape))
        return verticesInOrOn(a, b);
    return GEOSCoveredBy_r(m_geos.context(), a.geometry, b.geometry) == 1;
}

bool GeosXmlKeptDefinitions::verticesInOrOn(const Operand& a, const Operand& b) const
{
    const Ring vertices = verticesOf(*a.shape);
    if (vertices.isEmpty())
        return false;
    GEOSContextHandle_t c = m_geos.context();
    const GEOSPreparedGeometry* prepared = GEOSPrepare_r(c, b.geometry);
    bool all = true;
    for (const GisShapePoint& v : vertices) {
        GeosPtr point = m_geos.own(GEOSGeom_createPointFromXY_r(c, v.x(), v.y()));
        double distance = 0.0;
        if (GEOSPreparedCovers_r(c, prepared, point.get()) == 1)
            continue;
        GEOSPreparedDistance_r(c, prepared, point.get(), &distance);
        bool onRing = distance <= tol;
        for (const Ring& part : boundaryParts(*b.shape)) {
            if (onRing)
                break;
            onRing = part.size() == 1 ? near(v, part[0]) : onSomeSegment(v, part);
        }
        if (!onRing) {
            all = false;
            break;
        }
    }
    GEOSPreparedGeom_destroy_r(c, prepared);
    return all;
}

bool GeosXmlKeptDefinitions::vertexInInterior(const Operand& a, const Operand& b) const
{
    if (!dynamic_cast<const GisShapePolygon*>(b.shape))
        return false; // a line's or a point's inside is its boundary
    GEOSContextHandle_t c = m_geos.context();
    const GEOSPreparedGeometry* prepared = GEOSPrepare_r(c, b.geometry);
    const QList<Ring> rings = boundaryParts(*b.shape);
    bool found = false;
    for (const GisShapePoint& v : verticesOf(*a.shape)) {
        GeosPtr point = m_geos.own(GEOSGeom_createPointFromXY_r(c, v.x(), v.y()));
        if (GEOSPreparedCovers_r(c, prepared, point.get()) != 1)
            continue;
        const bool onRing = std::any_of(rings.begin(), rings.end(), [&](const Ring& ring) {
            return ring.size() == 1 ? near(v, ring[0]) : onSomeSegment(v, ring);
        });
        if (!onRing) {
            found = true;
            break;
        }
    }
    GEOSPreparedGeom_destroy_r(c, prepared);
    return found;
}

bool GeosXmlKeptDefinitions::lineInInterior(const Operand& a, const Operand& b) const
{
    if (!dynamic_cast<const GisShapePolygon*>(b.shape) || dynamic_cast<const GisShapePoint*>(a.shape))
        return false;
    GisShapePolyline lines;
    lines.parts() = boundaryParts(*a.shape);
    const GeosPtr linework = m_geos.fromShape(lines);
    return GEOSRelatePattern_r(m_geos.context(), linework.get(), b.geometry, "1********") == 1;
}

std::optional<bool> GeosXmlKeptDefinitions::boundariesIntersect(bool proper) const
{
    const QList<Ring> pa = boundaryParts(*m_a.shape);
    const QList<Ring> pb = boundaryParts(*m_b.shape);
    double pairs = 0.0;
    for (const Ring& p : pa)
        for (const Ring& q : pb)
            pairs += double(p.size()) * double(q.size());
    if (pairs > maxSegmentPairs)
        return std::nullopt;
    for (const Ring& p : pa) {
        for (const Ring& q : pb) {
            if (p.size() == 1) {
                if ((q.size() == 1 && std::hypot(p[0].x() - q[0].x(), p[0].y() - q[0].y()) <= tol)
                    || onSomeSegment(p[0], q))
                    return true;
                continue;
            }
            if (q.size() == 1) {
                if (onSomeSegment(q[0], p))
                    return true;
                continue;
            }
            for (qsizetype i = 0; i + 1 < p.size(); ++i) {
                for (qsizetype j = 0; j + 1 < q.size(); ++j) {
                    GisShapePoint at;
                    if (!segmentsMeet(p[i], p[i + 1], q[j], q[j + 1], at))
                        continue;
                    if (!proper
                        || !(near(at, p[i]) || near(at, p[i + 1]) || near(at, q[j]) || near(at, q[j + 1])))
                        return true;
                }
            }
        }
    }
    return false;
}

std::optional<bool> GeosXmlKeptDefinitions::touch() const
{
    if (disjoint() || sameGeometry())
        return false;
    const std::optional<bool> meet = boundariesIntersect(false);
    if (!meet || !*meet)
        return meet;
    return !vertexInInterior(m_a, m_b) && !vertexInInterior(m_b, m_a) && !lineInInterior(m_a, m_b)
        && !lineInInterior(m_b, m_a) && !within(false) && !within(true);
}

std::optional<bool> GeosXmlKeptDefinitions::cross() const
{
    if (disjoint())
        return false;
    return boundariesIntersect(true);
}

bool GeosXmlKeptDefinitions::overlap() const
{
    if (disjoint() || sameGeometry() || within(false) || within(true))
        return false;
    return m_a.shape->shapeType() == m_b.shape->shapeType();
}

std::optional<QString> GeosXmlKeptDefinitions::relateMatrix() const
{
    if (sameGeometry())
        return QStringLiteral("T*F**FFF*");
    if (disjoint())
        return QStringLiteral("FF*FF****");
    const std::optional<bool> touches = touch();
    if (!touches)
        return std::nullopt;
    if (*touches)
        return QStringLiteral("F***T****");
    const std::optional<bool> crosses = cross();
    if (!crosses)
        return std::nullopt;
    if (*crosses)
        return QStringLiteral("T*T******");
    if (within(false))
        return QStringLiteral("T*F**F***");
    if (within(true))
        return QStringLiteral("T*****FF*");
    if (overlap())
        return QStringLiteral("T*T***T**");
    return QStringLiteral("T********");
}

bool GeosXmlKeptDefinitions::relationMatches(const QString& matrix, const QString& pattern)
{
    for (qsizetype i = 0; i < std::min(matrix.size(), pattern.size()); ++i) {
        const QChar p = pattern[i].toUpper();
        const QChar m = matrix[i].toUpper();
        if (p == QLatin1Char('*'))
            continue;
        if (p == QLatin1Char('T') ? m == QLatin1Char('F') : m != p)
            return false;
    }
    return true;
}

QList<Ring> GeosXmlKeptDefinitions::lineUnion(GeosXmlGeometry& geos, const QList<const GisShapePolyline*>& lines)
{
    GisShapePolyline united;
    GeosPtr unitedGeometry;
    for (const GisShapePolyline* line : lines) {
        if (line->isEmpty())
            continue;
        const GeosPtr lineGeometry = geos.fromShape(*line);
        if (united.isEmpty()) {
            united.parts() = line->parts();
        } else {
            const GeosXmlKeptDefinitions kept(geos, united, unitedGeometry.get(), *line, lineGeometry.get());
            if (kept.within(true))
                continue;
            if (kept.within(false))
                united.parts() = line->parts();
            else
                united.parts() += line->parts();
        }
        unitedGeometry = geos.fromShape(united);
    }
    return united.parts();
}

GeosXmlKeptDefinitions::Answer GeosXmlKeptDefinitions::answer(const QString& operation, const QString& pattern) const
{
    const bool same = sameGeometry();
    if (operation == QLatin1String("intersects") || operation == QLatin1String("disjoint")) {
        // Shapes closer than the tolerance meet.
        double distance = 0.0;
        const bool apart = m_a.shape->isEmpty() || m_b.shape->isEmpty()
            || (GEOSDistance_r(m_geos.context(), m_a.geometry, m_b.geometry, &distance) == 1 && distance > tol);
        return {operation == QLatin1String("disjoint") ? apart : !apart, QStringLiteral("tolerance")};
    }
    if (operation == QLatin1String("within") || operation == QLatin1String("contains")) {
        const bool reversed = operation == QLatin1String("contains");
        const bool coveredBy = GEOSCoveredBy_r(m_geos.context(), reversed ? m_b.geometry : m_a.geometry,
                                               reversed ? m_a.geometry : m_b.geometry)
            == 1;
        return {within(reversed), same && coveredBy ? QStringLiteral("within-same-geometry") : QStringLiteral("in-or-on")};
    }
    if (operation == QLatin1String("equalstopo") || operation == QLatin1String("equalsexact"))
        return {same, QStringLiteral("equality-vertex-sequence")};
    if (operation == QLatin1String("touches"))
        return {touch(), QStringLiteral("touch-cross-tests")};
    if (operation == QLatin1String("crosses"))
        return {cross(), QStringLiteral("touch-cross-tests")};
    if (operation == QLatin1String("overlaps"))
        return {overlap(), QStringLiteral("overlap-by-type")};
    if (operation == QLatin1String("relate")) {
        const std::optional<QString> matrix = relateMatrix();
        if (!matrix)
            return {std::nullopt, {}};
        return {relationMatches(*matrix, pattern), QStringLiteral("relate-table")};
    }
    return {std::nullopt, {}};
}

} // namespace TopologyTest
