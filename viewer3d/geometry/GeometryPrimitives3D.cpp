#include "viewer3d/geometry/GeometryPrimitives3D.h"

#include "viewer3d/geometry/GuardedArithmetic3D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace G = Guarded;

namespace {

// Unit normal of the triangle, from its two edges at a scaled to at most
// unit length so that the cross product neither overflows nor underflows.
Vec3d unitNormal(const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const Vec3d e1 = G::sub(b, a);
    const Vec3d e2 = G::sub(c, a);
    const double l2 = G::length(e2);
    const double l1 = G::length(e1);
    const double s = std::max(l2, l1);
    if (!(s > 0.0)) {
        throw std::invalid_argument("Zero-area triangle");
    }
    const double inverse = 1.0 / s;
    const Vec3d n = G::cross(G::scale(e1, inverse), G::scale(e2, inverse));
    const double length = G::length(n);
    if (!(length > 0.0)) {
        throw std::invalid_argument("Degenerate triangle at computation precision");
    }
    return G::scale(n, 1.0 / length);
}

Primitive3D segment(const Vec3d& a, const Vec3d& b)
{
    return {{a, b, Vec3d{}}, 2};
}

} // namespace

Vec3d closestPointOnSegment3D(const Vec3d& p, const Vec3d& a, const Vec3d& b)
{
    const Vec3d d = G::sub(b, a);
    const double length = G::length(d);
    if (!(length > 0.0)) {
        throw std::invalid_argument("Zero-length segment");
    }
    const Vec3d u = G::scale(d, 1.0 / length);
    const double t = std::clamp(G::dot(u, G::sub(p, a)), 0.0, length);
    return G::add(a, G::scale(u, t));
}

Vec3d closestPointOnTriangle3D(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const Vec3d n = unitNormal(a, b, c);
    const double h = G::dot(n, G::sub(p, a));
    const Vec3d q = G::sub(p, G::scale(n, h));
    const Vec3d* corners[] = {&a, &b, &c};
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
        const Vec3d& s = *corners[k];
        const Vec3d& e = *corners[(k + 1) % 3];
        // On an edge or a vertex counts as inside.
        if (!(G::dot(n, G::cross(G::sub(e, s), G::sub(q, s))) >= 0.0)) {
            inside = false;
        }
    }
    if (inside) {
        return q;
    }
    // Ties keep the earlier edge.
    Vec3d best = closestPointOnSegment3D(p, a, b);
    double bestDistance = G::distance(p, best);
    for (int k = 1; k < 3; ++k) {
        const Vec3d candidate = closestPointOnSegment3D(p, *corners[k], *corners[(k + 1) % 3]);
        const double d = G::distance(p, candidate);
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

double pointPrimitiveDistance3D(const Vec3d& p, const Primitive3D& primitive)
{
    const auto& v = primitive.vertices;
    switch (primitive.vertexCount) {
    case 1:
        return G::distance(p, v[0]);
    case 2:
        return G::distance(p, closestPointOnSegment3D(p, v[0], v[1]));
    default:
        return G::distance(p, closestPointOnTriangle3D(p, v[0], v[1], v[2]));
    }
}

double segmentSegmentDistance3D(const Vec3d& p0, const Vec3d& p1, const Vec3d& q0, const Vec3d& q1)
{
    const Primitive3D p = segment(p0, p1);
    const Primitive3D q = segment(q0, q1);
    double m = pointPrimitiveDistance3D(p0, q);
    m = std::min(m, pointPrimitiveDistance3D(p1, q));
    m = std::min(m, pointPrimitiveDistance3D(q0, p));
    m = std::min(m, pointPrimitiveDistance3D(q1, p));

    const Vec3d u = G::sub(p1, p0);
    const Vec3d v = G::sub(q1, q0);
    const double lu = G::length(u);
    const double lv = G::length(v);
    const Vec3d uHat = G::scale(u, 1.0 / lu);
    const Vec3d vHat = G::scale(v, 1.0 / lv);
    const Vec3d w = G::sub(p0, q0);
    const Vec3d n = G::cross(uHat, vHat);
    const double nn = G::dot(n, n);
    if (!(nn > 0.0)) {
        // Parallel carriers: the closest pair includes an end point.
        return m;
    }
    const double sigma = G::dot(n, G::cross(vHat, w)) / nn;
    const double tau = G::dot(n, G::cross(uHat, w)) / nn;
    if (0.0 <= sigma && sigma <= lu && 0.0 <= tau && tau <= lv) {
        const Vec3d pClosest = G::add(p0, G::scale(uHat, sigma));
        const Vec3d qClosest = G::add(q0, G::scale(vHat, tau));
        m = std::min(m, G::distance(pClosest, qClosest));
    }
    return m;
}

double segmentTriangleDistance3D(const Vec3d& s0, const Vec3d& s1, const Primitive3D& triangle)
{
    const auto& t = triangle.vertices;
    double m = std::min(pointPrimitiveDistance3D(s1, triangle), pointPrimitiveDistance3D(s0, triangle));
    for (int k = 0; k < 3; ++k) {
        m = std::min(m, segmentSegmentDistance3D(s0, s1, t[k], t[(k + 1) % 3]));
    }
    const Vec3d n = unitNormal(t[0], t[1], t[2]);
    const double h0 = G::dot(n, G::sub(s0, t[0]));
    const double h1 = G::dot(n, G::sub(s1, t[0]));
    // An end exactly on the plane is no crossing: the end distances cover it.
    if ((h0 < 0.0 && 0.0 < h1) || (h1 < 0.0 && 0.0 < h0)) {
        const double along = std::abs(h0) / (std::abs(h1) + std::abs(h0));
        const Vec3d crossing = G::add(s0, G::scale(G::sub(s1, s0), along));
        m = std::min(m, pointPrimitiveDistance3D(crossing, triangle));
    }
    return m;
}

double triangleTriangleDistance3D(const Primitive3D& a, const Primitive3D& b)
{
    double m = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        m = std::min(m, segmentTriangleDistance3D(a.vertices[k], a.vertices[next], b));
        m = std::min(m, segmentTriangleDistance3D(b.vertices[k], b.vertices[next], a));
    }
    return m;
}

std::uint64_t primitiveCount3D(const Geometry3D& geometry)
{
    switch (geometry.kind) {
    case Geometry3DKind::Point:
        return 1;
    case Geometry3DKind::Polyline:
        return geometry.positions.size() - 1;
    default:
        return geometry.triangles.size();
    }
}

Primitive3D primitive3D(const Geometry3D& geometry, std::uint64_t index)
{
    const auto& positions = geometry.positions;
    switch (geometry.kind) {
    case Geometry3DKind::Point:
        return {{positions[0], Vec3d{}, Vec3d{}}, 1};
    case Geometry3DKind::Polyline:
        return segment(positions[index], positions[index + 1]);
    default: {
        const auto& triangle = geometry.triangles[index];
        return {{positions[triangle[0]], positions[triangle[1]], positions[triangle[2]]}, 3};
    }
    }
}

} // namespace Vantrel3D
