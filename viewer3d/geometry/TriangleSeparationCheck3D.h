#pragma once

#include "viewer3d/geometry/Vec3d.h"

namespace Vantrel3D {

// Conservative pre-check before exact triangle distances: a pair is called
// apart only when an axis separates the two point sets by more than the
// tolerance plus a margin that covers the rounding of the projections and of
// the exact distance code, so a pair called apart is one the exact test would
// find farther than the tolerance. Answers false (undecided) for slivers and
// for coordinates where the exact code could overflow or underflow, so that
// its errors surface as before. Points are taken relative to a local origin
// to keep the projections small.
class TriangleSeparationCheck3D {
public:
    explicit TriangleSeparationCheck3D(double tolerance) : m_tolerance(tolerance) {}

    // Triangle-triangle: both normals, the in-plane edge normals of each and
    // the nine edge-edge cross products.
    bool trianglesApart(const Vec3d* a, const Vec3d* b);
    // Segment-triangle: the normal, the in-plane edge normals and the segment
    // crossed with each edge.
    bool segmentApart(const Vec3d& s0, const Vec3d& s1, const Vec3d* t);

private:
    bool setUp(const Vec3d* p, int np, const Vec3d* q, int nq);
    bool separatedAlong(const Vec3d& axis) const;

    double m_tolerance;
    double m_reach = 0.0;
    double m_extent = 0.0;
    Vec3d m_p[3];
    Vec3d m_q[3];
    int m_np = 0;
    int m_nq = 0;
};

} // namespace Vantrel3D
