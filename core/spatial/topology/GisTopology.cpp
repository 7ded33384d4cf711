#include "core/spatial/topology/GisTopology.h"
#include "core/spatial/topology/GisTopologyExact.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel::Core::Topology {

using Shapes::GisExtent;
using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

GisTopology::GisTopology()
    : m_tolerance(1e-9)
    , m_forceShapeFixing(false)
    , m_preparedShape(nullptr)
{
}

GisTopology::GisTopology(const GisTopology& other) = default;
GisTopology::GisTopology(GisTopology&& other) noexcept = default;
GisTopology& GisTopology::operator=(const GisTopology& other) = default;
GisTopology& GisTopology::operator=(GisTopology&& other) noexcept = default;
GisTopology::~GisTopology() = default;

double GisTopology::Tolerance() const
{
    return m_tolerance;
}

void GisTopology::SetTolerance(double tolerance)
{
    // NaN fails the comparison as well, so it also gives exact coincidence.
    m_tolerance = tolerance > 0.0 ? tolerance : 0.0;
}

bool GisTopology::ForceShapeFixing() const
{
    return m_forceShapeFixing;
}

void GisTopology::SetForceShapeFixing(bool force)
{
    m_forceShapeFixing = force;
}

void GisTopology::SetBusyCallback(BusyCallback callback)
{
    m_busyCallback = std::move(callback);
}

void GisTopology::RelatePrepare(const GisShape& shape)
{
    m_preparedShape = &shape;
}

bool GisTopology::reportBusy(int current, int total) const
{
    if (!m_busyCallback)
        return true;
    // A throwing callback must not unwind through the operation; it is
    // taken as a request to stop.
    try {
        return m_busyCallback(current, total);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Point and segment tests

bool GisTopology::SamePoint(const GisShapePoint& p, const GisShapePoint& q, double tol)
{
    const double dx = p.x() - q.x();
    const double dy = p.y() - q.y();
    return dx * dx + dy * dy <= tol * tol;
}

bool GisTopology::CloseTo(double a, double b, double tol)
{
    return std::fabs(a - b) <= tol;
}

double GisTopology::DistancePointToSegment(const GisShapePoint& p, const GisShapePoint& a, const GisShapePoint& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared <= Exact::DoubleEpsilon)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    double t = ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / lengthSquared;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

bool GisTopology::PointOnSegment(const GisShapePoint& p, const GisShapePoint& a, const GisShapePoint& b, double tol)
{
    if (!(DistancePointToSegment(p, a, b) <= tol))
        return false;
    return std::min(a.x(), b.x()) - tol <= p.x() && p.x() <= std::max(a.x(), b.x()) + tol
        && std::min(a.y(), b.y()) - tol <= p.y() && p.y() <= std::max(a.y(), b.y()) + tol;
}

bool GisTopology::SegmentIntersectionPoint(const GisShapePoint& p1, const GisShapePoint& p2,
                                           const GisShapePoint& p3, const GisShapePoint& p4, double tol,
                                           GisShapePoint* out)
{
    const double rx = p2.x() - p1.x();
    const double ry = p2.y() - p1.y();
    const double sx = p4.x() - p3.x();
    const double sy = p4.y() - p3.y();
    const double den = sy * rx - sx * ry;
    if (std::fabs(den) > tol) {
        const double qx = p3.x() - p1.x();
        const double qy = p3.y() - p1.y();
        const double t = (qx * sy - qy * sx) / den;
        const double u = (qx * ry - qy * rx) / den;
        if (t < -tol || t > 1.0 + tol || u < -tol || u > 1.0 + tol)
            return false;
        if (out)
            *out = GisShapePoint(p1.x() + t * rx, p1.y() + t * ry);
        return true;
    }
    // Parallel or nearly so: an endpoint lying on the other segment is the answer.
    const GisShapePoint* hit = nullptr;
    if (PointOnSegment(p1, p3, p4, tol))
        hit = &p1;
    else if (PointOnSegment(p2, p3, p4, tol))
        hit = &p2;
    else if (PointOnSegment(p3, p1, p2, tol))
        hit = &p3;
    else if (PointOnSegment(p4, p1, p2, tol))
        hit = &p4;
    if (!hit)
        return false;
    if (out)
        *out = *hit;
    return true;
}

bool GisTopology::ProperSegmentIntersection(const GisShapePoint& p1, const GisShapePoint& p2,
                                            const GisShapePoint& p3, const GisShapePoint& p4, double tol)
{
    GisShapePoint hit;
    if (!SegmentIntersectionPoint(p1, p2, p3, p4, tol, &hit))
        return false;
    return !SamePoint(hit, p1, tol) && !SamePoint(hit, p2, tol) && !SamePoint(hit, p3, tol)
        && !SamePoint(hit, p4, tol);
}

double GisTopology::Cross(const GisShapePoint& o, const GisShapePoint& a, const GisShapePoint& b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

bool GisTopology::LessPoint(const GisShapePoint& p, const GisShapePoint& q)
{
    return p.x() < q.x() || (p.x() == q.x() && p.y() < q.y());
}

double GisTopology::RingArea(const Part& points)
{
    const qsizetype n = points.size();
    if (n < 3)
        return 0.0;
    double sum = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const GisShapePoint& p = points[i];
        const GisShapePoint& q = points[(i + 1) % n];
        sum += p.x() * q.y() - q.x() * p.y();
    }
    return 0.5 * sum;
}

GisShapePoint GisTopology::CentroidOfExtent(const GisExtent& extent)
{
    if (extent.isEmpty())
        return GisShapePoint();
    return GisShapePoint((extent.xMin() + extent.xMax()) * 0.5, (extent.yMin() + extent.yMax()) * 0.5);
}

// ---------------------------------------------------------------------------
// Shape decompositions

GisTopology::Part GisTopology::VerticesOf(const GisShape& shape)
{
    Part vertices;
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape)) {
        if (!point->isEmpty())
            vertices.append(*point);
        return vertices;
    }
    const QList<Part>* parts = nullptr;
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        parts = &line->parts();
    else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        parts = &polygon->parts();
    if (!parts)
        return vertices;
    qsizetype count = 0;
    for (const Part& part : *parts)
        count += part.size();
    vertices.reserve(count);
    for (const Part& part : *parts) {
        for (const GisShapePoint& p : part) {
            if (!p.isEmpty())
                vertices.append(p);
        }
    }
    return vertices;
}

QList<GisTopology::Part> GisTopology::BoundaryPartsOf(const GisShape& shape)
{
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        return line->parts();
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        return polygon->parts();
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape)) {
        if (!point->isEmpty())
            return {Part{*point}};
    }
    return {};
}

bool GisTopology::PointOnBoundary(const GisShape& shape, const GisShapePoint& p, double tol)
{
    const QList<Part> parts = BoundaryPartsOf(shape);
    for (const Part& part : parts) {
        if (part.size() == 1 && SamePoint(part.front(), p, tol))
            return true;
        for (qsizetype i = 0; i + 1 < part.size(); ++i) {
            if (PointOnSegment(p, part[i], part[i + 1], tol))
                return true;
        }
    }
    return false;
}

bool GisTopology::ContainsPoint(const GisShape& shape, const GisShapePoint& p, double tol)
{
    return shape.contains(p, tol) || PointOnBoundary(shape, p, tol);
}

namespace {

// Positions along p->q (0 and 1 included, sorted) where a boundary part
// meets the segment: crossings, touching vertices and the ends of shared
// stretches.
std::vector<double> splitPositions(const GisShapePoint& p, const GisShapePoint& q,
                                   const QList<GisTopology::Part>& parts, double tol,
                                   const std::function<bool(const GisShapePoint&, const GisShapePoint&,
                                                            const GisShapePoint&)>& onSegment,
                                   const std::function<bool(const GisShapePoint&, const GisShapePoint&,
                                                            const GisShapePoint&, const GisShapePoint&,
                                                            GisShapePoint*)>& meet)
{
    std::vector<double> positions{0.0, 1.0};
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const double lengthSquared = dx * dx + dy * dy;
    if (!(lengthSquared > 0.0))
        return positions;
    const auto along = [&](const GisShapePoint& v) {
        return std::clamp(((v.x() - p.x()) * dx + (v.y() - p.y()) * dy) / lengthSquared, 0.0, 1.0);
    };
    const double xMin = std::min(p.x(), q.x()) - tol;
    const double xMax = std::max(p.x(), q.x()) + tol;
    const double yMin = std::min(p.y(), q.y()) - tol;
    const double yMax = std::max(p.y(), q.y()) + tol;
    for (const GisTopology::Part& part : parts) {
        if (part.size() == 1 && onSegment(part.front(), p, q))
            positions.push_back(along(part.front()));
        for (qsizetype j = 0; j + 1 < part.size(); ++j) {
            const GisShapePoint& c = part[j];
            const GisShapePoint& d = part[j + 1];
            if (std::max(c.x(), d.x()) < xMin || std::min(c.x(), d.x()) > xMax || std::max(c.y(), d.y()) < yMin
                || std::min(c.y(), d.y()) > yMax)
                continue;
            if (onSegment(c, p, q))
                positions.push_back(along(c));
            if (onSegment(d, p, q))
                positions.push_back(along(d));
            GisShapePoint hit;
            if (meet(p, q, c, d, &hit) && !hit.isEmpty())
                positions.push_back(along(hit));
        }
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

} // namespace

bool GisTopology::SomePieceMiddle(const GisShape& a, const GisShape& b, double tol,
                                  const std::function<bool(const GisShapePoint&)>& test)
{
    if (dynamic_cast<const GisShapePoint*>(&a))
        return false;
    const QList<Part> partsA = BoundaryPartsOf(a);
    const QList<Part> partsB = BoundaryPartsOf(b);
    const auto onSegment = [tol](const GisShapePoint& v, const GisShapePoint& p, const GisShapePoint& q) {
        return PointOnSegment(v, p, q, tol);
    };
    const auto meet = [tol](const GisShapePoint& p1, const GisShapePoint& p2, const GisShapePoint& p3,
                            const GisShapePoint& p4, GisShapePoint* out) {
        return SegmentIntersectionPoint(p1, p2, p3, p4, tol, out);
    };
    for (const Part& part : partsA) {
        for (qsizetype i = 0; i + 1 < part.size(); ++i) {
            const GisShapePoint& p = part[i];
            const GisShapePoint& q = part[i + 1];
            const std::vector<double> positions = splitPositions(p, q, partsB, tol, onSegment, meet);
            for (size_t k = 0; k + 1 < positions.size(); ++k) {
                if (!(positions[k + 1] - positions[k] > 1e-12))
                    continue;
                const double t = (positions[k] + positions[k + 1]) * 0.5;
                const GisShapePoint middle(p.x() + t * (q.x() - p.x()), p.y() + t * (q.y() - p.y()));
                if (test(middle))
                    return true;
            }
        }
    }
    return false;
}

bool GisTopology::SomePieceInInterior(const GisShape& a, const GisShape& b, double tol)
{
    return SomePieceMiddle(a, b, tol,
                           [&](const GisShapePoint& p) { return b.contains(p, tol) && !PointOnBoundary(b, p, tol); });
}

bool GisTopology::HasInteriorPointInOther(const GisShape& a, const GisShape& b, double tol)
{
    const Part vertices = VerticesOf(a);
    for (const GisShapePoint& v : vertices) {
        if (b.contains(v, tol) && !PointOnBoundary(b, v, tol))
            return true;
    }
    return false;
}

bool GisTopology::BoundariesIntersect(const GisShape& a, const GisShape& b, double tol, bool proper)
{
    const QList<Part> partsA = BoundaryPartsOf(a);
    const QList<Part> partsB = BoundaryPartsOf(b);
    const auto onAnySegment = [tol](const GisShapePoint& p, const Part& part) {
        for (qsizetype i = 0; i + 1 < part.size(); ++i) {
            if (PointOnSegment(p, part[i], part[i + 1], tol))
                return true;
        }
        return false;
    };
    for (const Part& pa : partsA) {
        for (const Part& pb : partsB) {
            if (pa.size() == 1) {
                if (pb.size() == 1
                    && std::hypot(pa.front().x() - pb.front().x(), pa.front().y() - pb.front().y()) <= tol)
                    return true;
                if (onAnySegment(pa.front(), pb))
                    return true;
                continue;
            }
            if (pb.size() == 1) {
                if (onAnySegment(pb.front(), pa))
                    return true;
                continue;
            }
            for (qsizetype i = 0; i + 1 < pa.size(); ++i) {
                for (qsizetype j = 0; j + 1 < pb.size(); ++j) {
                    const bool hit = proper
                        ? ProperSegmentIntersection(pa[i], pa[i + 1], pb[j], pb[j + 1], tol)
                        : SegmentIntersectionPoint(pa[i], pa[i + 1], pb[j], pb[j + 1], tol, nullptr);
                    if (hit)
                        return true;
                }
            }
        }
    }
    return false;
}

bool GisTopology::SameGeometry(const GisShape& a, const GisShape& b, double tol)
{
    if (a.shapeType() != b.shapeType())
        return false;
    const Part va = VerticesOf(a);
    const Part vb = VerticesOf(b);
    if (va.size() != vb.size())
        return false;
    for (qsizetype i = 0; i < va.size(); ++i) {
        if (!SamePoint(va[i], vb[i], tol))
            return false;
    }
    return true;
}

bool GisTopology::ExtentsEqual(const GisExtent& e1, const GisExtent& e2, double tol)
{
    return CloseTo(e1.xMin(), e2.xMin(), tol) && CloseTo(e1.yMin(), e2.yMin(), tol)
        && CloseTo(e1.xMax(), e2.xMax(), tol) && CloseTo(e1.yMax(), e2.yMax(), tol);
}

bool GisTopology::PartHasSelfIntersection(const Part& points, bool closed, double tol)
{
    const qsizetype n = points.size();
    for (qsizetype i = 0; i + 2 <= n - 2; ++i) {
        for (qsizetype j = i + 2; j <= n - 2; ++j) {
            if (closed && i == 0 && j == n - 2)
                continue;
            if (ProperSegmentIntersection(points[i], points[i + 1], points[j], points[j + 1], tol))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Cleaning and factories

GisTopology::Part GisTopology::CleanPart(const Part& points, bool closed, bool keepDegenerate, double tol)
{
    Part cleaned;
    cleaned.reserve(points.size() + 1);
    for (const GisShapePoint& p : points) {
        if (p.isEmpty())
            continue;
        if (!cleaned.isEmpty() && SamePoint(p, cleaned.back(), tol))
            continue;
        cleaned.append(p);
    }
    if (closed && cleaned.size() > 2 && !SamePoint(cleaned.front(), cleaned.back(), tol))
        cleaned.append(cleaned.front());
    if (!keepDegenerate) {
        const qsizetype n = cleaned.size();
        if ((closed && n >= 1 && n <= 3) || (!closed && n == 1))
            cleaned.clear();
    }
    return cleaned;
}

std::unique_ptr<GisShape> GisTopology::EmptyLike(const GisShape& shape)
{
    switch (static_cast<int>(shape.shapeType())) {
    case 1:
    case 11:
        return std::make_unique<GisShapePoint>();
    case 3:
    case 13:
        return std::make_unique<GisShapePolyline>();
    default:
        return std::make_unique<GisShapePolygon>();
    }
}

std::unique_ptr<GisShape> GisTopology::CloneShape(const GisShape& shape)
{
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape)) {
        auto copy = std::make_unique<GisShapePoint>(point->x(), point->y());
        CopyIdentity(shape, *copy);
        return copy;
    }
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape)) {
        auto copy = std::make_unique<GisShapePolyline>();
        copy->parts() = line->parts();
        CopyIdentity(shape, *copy);
        return copy;
    }
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape)) {
        auto copy = std::make_unique<GisShapePolygon>();
        copy->parts() = polygon->parts();
        CopyIdentity(shape, *copy);
        return copy;
    }
    throw std::invalid_argument("Unsupported shape type.");
}

void GisTopology::CopyIdentity(const GisShape& source, GisShape& target)
{
    target.attributes() = source.attributes();
    target.setId(source.id());
}

bool GisTopology::RelationMatches(const QString& matrix, const QString& pattern)
{
    const qsizetype n = std::min(matrix.size(), pattern.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QChar want = pattern[i];
        const QChar have = matrix[i];
        if (want == QLatin1Char('*'))
            continue;
        if (want == QLatin1Char('T')) {
            if (have == QLatin1Char('F'))
                return false;
            continue;
        }
        if (want != have)
            return false;
    }
    return true;
}

} // namespace Vantrel::Core::Topology
