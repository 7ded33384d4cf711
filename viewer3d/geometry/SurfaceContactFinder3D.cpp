#include "viewer3d/geometry/SurfaceContactFinder3D.h"

#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/Geometry3DValidation.h"
#include "viewer3d/geometry/GeometryPrimitives3D.h"
#include "viewer3d/geometry/GuardedArithmetic3D.h"
#include "viewer3d/geometry/TriangleSeparationCheck3D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

namespace G = Guarded;

namespace {

using Index = std::uint64_t;
using Triangle = std::array<Index, 3>;

struct Box {
    Vec3d min;
    Vec3d max;
};

bool apart(double loA, double hiA, double loB, double hiB, double tolerance)
{
    return loB - hiA > tolerance || loA - hiB > tolerance;
}

Vec3d unit(const Vec3d& v)
{
    return G::scale(v, 1.0 / G::length(v));
}

bool holds(const Triangle& triangle, Index vertex)
{
    return std::find(triangle.begin(), triangle.end(), vertex) != triangle.end();
}

Index thirdVertex(const Triangle& triangle, Index s0, Index s1)
{
    for (const Index vertex : triangle) {
        if (vertex != s0 && vertex != s1) {
            return vertex;
        }
    }
    return triangle[0];
}

// The two vertices other than `shared`, in the triangle's own order.
std::array<Index, 2> oppositeEdge(const Triangle& triangle, Index shared)
{
    std::array<Index, 2> edge{};
    std::size_t n = 0;
    for (const Index vertex : triangle) {
        if (vertex != shared && n < 2) {
            edge[n++] = vertex;
        }
    }
    return edge;
}

// Gap of two faces folded onto the same side of their common edge s0-s1;
// +infinity when the faces open away from each other.
double foldoverDistance(const std::vector<Vec3d>& positions, const Triangle& ti, const Triangle& tj, Index s0,
    Index s1)
{
    const Vec3d& base = positions[s0];
    const Vec3d e = unit(G::sub(positions[s1], base));
    const Vec3d a = G::sub(positions[thirdVertex(ti, s0, s1)], base);
    const Vec3d b = G::sub(positions[thirdVertex(tj, s0, s1)], base);
    const Vec3d nA = unit(G::cross(e, unit(a)));
    const Vec3d nB = unit(G::cross(e, unit(b)));
    if (G::dot(nB, nA) > 0.0) {
        return std::max(std::fabs(G::dot(a, nB)), std::fabs(G::dot(b, nA)));
    }
    return std::numeric_limits<double>::infinity();
}

SurfaceContacts3D scanSurfaceContacts(const Geometry3D& surface, const GeometryRelationOptions3D& options,
    std::uint64_t pairRecordLimit, std::uint64_t triangleBudget, bool preCheck)
{
    if (surface.kind != Geometry3DKind::Surface) {
        throw std::invalid_argument("Surface contact inspection requires triangles");
    }
    if (surface.triangles.size() > triangleBudget) {
        throw std::runtime_error("Surface contact triangle budget exceeded");
    }
    const double tolerance = options.tolerance;
    if (!G::finite(tolerance) || tolerance < 0.0) {
        throw std::invalid_argument("3D tolerance must be finite and nonnegative");
    }
    const auto& cancel = options.cancel;
    validateGeometry3D(surface, cancel);

    const auto& positions = surface.positions;
    const auto& triangles = surface.triangles;
    std::vector<Box> boxes;
    boxes.reserve(triangles.size());
    for (const Triangle& t : triangles) {
        pollCancel3D(cancel);
        const Vec3d& a = positions[t[0]];
        const Vec3d& b = positions[t[1]];
        const Vec3d& c = positions[t[2]];
        boxes.push_back({{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
            {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}});
    }

    std::vector<Index> order(triangles.size());
    for (Index t = 0; t < order.size(); ++t) {
        order[t] = t;
    }
    std::uint64_t comparisons = 0;
    std::sort(order.begin(), order.end(), [&](Index l, Index r) {
        if (comparisons++ % 256 == 0) {
            pollCancel3D(cancel);
        }
        const double lx = boxes[l].min.x;
        const double rx = boxes[r].min.x;
        return lx < rx || (lx == rx && l < r);
    });

    // The sweep reads the boxes in sorted order; keeping them in that order
    // saves a cache miss per candidate pair on large surfaces.
    std::vector<Box> sorted;
    sorted.reserve(order.size());
    for (const Index t : order) {
        sorted.push_back(boxes[t]);
    }
    std::vector<Box>().swap(boxes);

    TriangleSeparationCheck3D separation(tolerance);
    SurfaceContacts3D result;
    result.tolerance = tolerance;
    for (std::size_t p = 0; p < order.size(); ++p) {
        pollCancel3D(cancel);
        const Index i = order[p];
        const Box& bi = sorted[p];
        for (std::size_t q = p + 1; q < order.size(); ++q) {
            pollCancel3D(cancel);
            const Index j = order[q];
            const Box& bj = sorted[q];
            if (bj.min.x - bi.max.x > tolerance) {
                break;
            }
            if (result.examinedPairs == options.primitivePairBudget) {
                return result;
            }
            ++result.examinedPairs;
            if (apart(bi.min.y, bi.max.y, bj.min.y, bj.max.y, tolerance)
                || apart(bi.min.z, bi.max.z, bj.min.z, bj.max.z, tolerance)) {
                continue;
            }
            const Triangle& ti = triangles[i];
            const Triangle& tj = triangles[j];
            std::array<Index, 3> shared{};
            std::size_t sharedCount = 0;
            for (const Index vertex : ti) {
                if (holds(tj, vertex)) {
                    shared[sharedCount++] = vertex;
                }
            }
            // Skipped pairs were counted above as examined, exactly as before.
            if (preCheck && sharedCount < 2) {
                const Vec3d a[3] = {positions[ti[0]], positions[ti[1]], positions[ti[2]]};
                const Vec3d b[3] = {positions[tj[0]], positions[tj[1]], positions[tj[2]]};
                if (sharedCount == 0) {
                    if (separation.trianglesApart(a, b)) {
                        continue;
                    }
                } else {
                    const auto edgeI = oppositeEdge(ti, shared[0]);
                    const auto edgeJ = oppositeEdge(tj, shared[0]);
                    if (separation.segmentApart(positions[edgeJ[0]], positions[edgeJ[1]], a)
                        && separation.segmentApart(positions[edgeI[0]], positions[edgeI[1]], b)) {
                        ++result.sharedVertexCandidatesChecked;
                        continue;
                    }
                }
            }
            double d = 0.0;
            if (sharedCount == 0) {
                d = triangleTriangleDistance3D(primitive3D(surface, i), primitive3D(surface, j));
            } else if (sharedCount == 1) {
                ++result.sharedVertexCandidatesChecked;
                const auto edgeI = oppositeEdge(ti, shared[0]);
                const auto edgeJ = oppositeEdge(tj, shared[0]);
                d = std::min(
                    segmentTriangleDistance3D(positions[edgeJ[0]], positions[edgeJ[1]], primitive3D(surface, i)),
                    segmentTriangleDistance3D(positions[edgeI[0]], positions[edgeI[1]], primitive3D(surface, j)));
            } else {
                ++result.sharedEdgeCandidatesChecked;
                d = foldoverDistance(positions, ti, tj, shared[0], shared[1]);
            }
            if (d <= tolerance) {
                ++result.contactPairs;
                if (result.pairs.size() < pairRecordLimit) {
                    result.pairs.push_back({std::min(i, j), std::max(i, j), d, sharedCount});
                }
            }
        }
    }
    result.complete = true;
    return result;
}

} // namespace

SurfaceContacts3D inspectSurfaceContacts3D(const Geometry3D& surface, const GeometryRelationOptions3D& options,
    std::uint64_t pairRecordLimit, std::uint64_t triangleBudget)
{
    return scanSurfaceContacts(surface, options, pairRecordLimit, triangleBudget, true);
}

SurfaceContacts3D inspectSurfaceContacts3DExactOnly(const Geometry3D& surface,
    const GeometryRelationOptions3D& options, std::uint64_t pairRecordLimit, std::uint64_t triangleBudget)
{
    return scanSurfaceContacts(surface, options, pairRecordLimit, triangleBudget, false);
}

} // namespace Vantrel3D
