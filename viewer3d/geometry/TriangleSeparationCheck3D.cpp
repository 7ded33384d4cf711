#include "viewer3d/geometry/TriangleSeparationCheck3D.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel3D {

namespace {

Vec3d sub(const Vec3d& a, const Vec3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double length(const Vec3d& v)
{
    return std::sqrt(dot(v, v));
}

double absSum(const Vec3d& v)
{
    return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z);
}

// Lengths far from overflow and underflow, where the exact code cannot throw.
bool inRange(double l)
{
    return l >= 1e-100 && l <= 1e100;
}

// Edges in range and no sliver (sine of the corner at least 1e-6): the exact
// code's normal is then accurate to far below the margin.
bool wellShaped(const Vec3d* e, const Vec3d& n)
{
    const double l0 = length(e[0]);
    const double l1 = length(e[1]);
    return inRange(l0) && inRange(l1) && inRange(length(e[2])) && length(n) >= 1e-6 * l0 * l1;
}

} // namespace

bool TriangleSeparationCheck3D::trianglesApart(const Vec3d* a, const Vec3d* b)
{
    if (!setUp(a, 3, b, 3)) {
        return false;
    }
    const Vec3d eA[3] = {sub(m_p[1], m_p[0]), sub(m_p[2], m_p[1]), sub(m_p[0], m_p[2])};
    const Vec3d eB[3] = {sub(m_q[1], m_q[0]), sub(m_q[2], m_q[1]), sub(m_q[0], m_q[2])};
    const Vec3d nA = cross(eA[0], eA[1]);
    const Vec3d nB = cross(eB[0], eB[1]);
    if (!wellShaped(eA, nA) || !wellShaped(eB, nB)) {
        return false;
    }
    if (separatedAlong(nA) || separatedAlong(nB)) {
        return true;
    }
    for (int k = 0; k < 3; ++k) {
        if (separatedAlong(cross(nA, eA[k])) || separatedAlong(cross(nB, eB[k]))) {
            return true;
        }
    }
    for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
            if (separatedAlong(cross(eA[k], eB[l]))) {
                return true;
            }
        }
    }
    return false;
}

bool TriangleSeparationCheck3D::segmentApart(const Vec3d& s0, const Vec3d& s1, const Vec3d* t)
{
    const Vec3d segment[2] = {s0, s1};
    if (!setUp(segment, 2, t, 3)) {
        return false;
    }
    const Vec3d e[3] = {sub(m_q[1], m_q[0]), sub(m_q[2], m_q[1]), sub(m_q[0], m_q[2])};
    const Vec3d n = cross(e[0], e[1]);
    const Vec3d d = sub(m_p[1], m_p[0]);
    if (!wellShaped(e, n) || !inRange(length(d))) {
        return false;
    }
    if (separatedAlong(n)) {
        return true;
    }
    for (int k = 0; k < 3; ++k) {
        if (separatedAlong(cross(n, e[k])) || separatedAlong(cross(d, e[k]))) {
            return true;
        }
    }
    return false;
}

bool TriangleSeparationCheck3D::setUp(const Vec3d* p, int np, const Vec3d* q, int nq)
{
    const Vec3d origin = q[0];
    double absolute = 0.0;
    m_extent = 0.0;
    for (int k = 0; k < np; ++k) {
        absolute = std::max(absolute, absSum(p[k]));
        m_p[k] = sub(p[k], origin);
        m_extent = std::max(m_extent, absSum(m_p[k]));
    }
    for (int k = 0; k < nq; ++k) {
        absolute = std::max(absolute, absSum(q[k]));
        m_q[k] = sub(q[k], origin);
        m_extent = std::max(m_extent, absSum(m_q[k]));
    }
    m_np = np;
    m_nq = nq;
    if (!(absolute <= 1e100)) {
        return false;
    }
    // The exact code rounds relative to the coordinates and to the pair's
    // size; this margin is many thousand times what either can lose.
    m_reach = m_tolerance + 1e-7 * m_extent + 1e-12 * absolute;
    return true;
}

bool TriangleSeparationCheck3D::separatedAlong(const Vec3d& axis) const
{
    const double l = length(axis);
    if (!(l > 0.0) || !std::isfinite(l)) {
        return false;
    }
    double pMin = std::numeric_limits<double>::infinity();
    double pMax = -pMin;
    double qMin = pMin;
    double qMax = -pMin;
    for (int k = 0; k < m_np; ++k) {
        const double v = dot(axis, m_p[k]);
        pMin = std::min(pMin, v);
        pMax = std::max(pMax, v);
    }
    for (int k = 0; k < m_nq; ++k) {
        const double v = dot(axis, m_q[k]);
        qMin = std::min(qMin, v);
        qMax = std::max(qMax, v);
    }
    // Any axis serves, however it was rounded; only the projections must be
    // trusted, and their error is below this bound.
    const double rounding = 64.0 * std::numeric_limits<double>::epsilon() * l * m_extent;
    return std::max(qMin - pMax, pMin - qMax) > m_reach * l * (1.0 + 1e-9) + rounding;
}

} // namespace Vantrel3D
