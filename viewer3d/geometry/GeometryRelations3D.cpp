#include "viewer3d/geometry/GeometryRelations3D.h"

#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/Geometry3DValidation.h"
#include "viewer3d/geometry/GeometryPrimitives3D.h"
#include "viewer3d/geometry/GuardedArithmetic3D.h"

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace G = Guarded;

namespace {

void requireTolerance(const GeometryRelationOptions3D& options)
{
    if (!G::finite(options.tolerance) || options.tolerance < 0.0) {
        throw std::invalid_argument("3D tolerance must be finite and nonnegative");
    }
}

double pairDistance(const Primitive3D& a, const Primitive3D& b)
{
    if (a.vertexCount == 1) {
        return pointPrimitiveDistance3D(a.vertices[0], b);
    }
    if (b.vertexCount == 1) {
        return pointPrimitiveDistance3D(b.vertices[0], a);
    }
    if (a.vertexCount == 2 && b.vertexCount == 2) {
        return segmentSegmentDistance3D(a.vertices[0], a.vertices[1], b.vertices[0], b.vertices[1]);
    }
    if (a.vertexCount == 2) {
        return segmentTriangleDistance3D(a.vertices[0], a.vertices[1], b);
    }
    if (b.vertexCount == 2) {
        return segmentTriangleDistance3D(b.vertices[0], b.vertices[1], a);
    }
    return triangleTriangleDistance3D(a, b);
}

bool equal(const Vec3d& a, const Vec3d& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The boundary of a single triangle is its three edges, visited in ascending
// index order; the map keeps the general rule (edges used once) in one place.
bool clearOfSurfaceBoundary(const Geometry3D& surface, const Vec3d& point, const GeometryRelationOptions3D& options)
{
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> uses;
    for (const auto& triangle : surface.triangles) {
        pollCancel3D(options.cancel);
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t from = triangle[k];
            const std::uint64_t to = triangle[(k + 1) % 3];
            ++uses[{std::min(from, to), std::max(from, to)}];
        }
    }
    for (const auto& [edge, count] : uses) {
        if (count != 1) {
            continue;
        }
        pollCancel3D(options.cancel);
        const Vec3d q =
            closestPointOnSegment3D(point, surface.positions[edge.first], surface.positions[edge.second]);
        if (G::distance(point, q) <= options.tolerance) {
            return false;
        }
    }
    return true;
}

} // namespace

double geometryDistance3D(const Geometry3D& a, const Geometry3D& b, const GeometryRelationOptions3D& options)
{
    requireTolerance(options);
    validateGeometry3D(a, options.cancel);
    validateGeometry3D(b, options.cancel);
    const std::uint64_t countA = primitiveCount3D(a);
    const std::uint64_t countB = primitiveCount3D(b);
    // Divides instead of multiplying so that the product never overflows.
    if (countA > options.primitivePairBudget / countB) {
        throw std::runtime_error("3D primitive pair budget exceeded");
    }
    double best = std::numeric_limits<double>::infinity();
    std::uint64_t pairs = 0;
    for (std::uint64_t i = 0; i < countA; ++i) {
        const Primitive3D first = primitive3D(a, i);
        for (std::uint64_t j = 0; j < countB; ++j) {
            if (pairs++ % 256 == 0) {
                pollCancel3D(options.cancel);
            }
            const double d = pairDistance(first, primitive3D(b, j));
            if (d < best) {
                best = d;
                if (best == 0.0) {
                    return 0.0;
                }
            }
        }
    }
    return best;
}

bool intersects3D(const Geometry3D& a, const Geometry3D& b, const GeometryRelationOptions3D& options)
{
    return options.tolerance >= geometryDistance3D(a, b, options);
}

bool containsPoint3D(const Geometry3D& geometry, Vec3d point, const GeometryRelationOptions3D& options)
{
    requireTolerance(options);
    if (geometry.kind == Geometry3DKind::Surface && geometry.triangles.size() != 1) {
        throw std::invalid_argument("3D point containment currently supports a single triangle, not a multi-face surface");
    }
    const ClosestGeometry3D closest = closestPoint3D(point, geometry, options.cancel);
    if (closest.distance > options.tolerance) {
        return false;
    }
    switch (geometry.kind) {
    case Geometry3DKind::Polyline: {
        const Vec3d& first = geometry.positions.front();
        const Vec3d& last = geometry.positions.back();
        // A closed polyline has no ends, so no boundary.
        if (equal(first, last)) {
            return true;
        }
        if (G::distance(point, first) <= options.tolerance) {
            return false;
        }
        return G::distance(point, last) > options.tolerance;
    }
    case Geometry3DKind::Surface:
        return clearOfSurfaceBoundary(geometry, point, options);
    default:
        return true;
    }
}

bool contains3D(const Geometry3D& a, const Geometry3D& b, const GeometryRelationOptions3D& options)
{
    validateGeometry3D(b, options.cancel);
    if (b.kind != Geometry3DKind::Point) {
        throw std::invalid_argument("3D contains currently requires a point operand");
    }
    return containsPoint3D(a, b.positions.front(), options);
}

bool within3D(const Geometry3D& a, const Geometry3D& b, const GeometryRelationOptions3D& options)
{
    return contains3D(b, a, options);
}

ClosestGeometry3D closestPoint3D(Vec3d point, const Geometry3D& geometry, const std::function<void()>& cancel)
{
    G::requireFinitePoint(point);
    validateGeometry3D(geometry, cancel);
    ClosestGeometry3D result;
    const std::uint64_t count = primitiveCount3D(geometry);
    const auto& positions = geometry.positions;
    for (std::uint64_t i = 0; i < count; ++i) {
        Vec3d candidate;
        switch (geometry.kind) {
        case Geometry3DKind::Point:
            candidate = positions.front();
            break;
        case Geometry3DKind::Polyline:
            candidate = closestPointOnSegment3D(point, positions[i], positions[i + 1]);
            break;
        default: {
            const auto& t = geometry.triangles[i];
            candidate = closestPointOnTriangle3D(point, positions[t[0]], positions[t[1]], positions[t[2]]);
            break;
        }
        }
        if (i % 256 == 0) {
            pollCancel3D(cancel);
        }
        const double distance = G::distance(point, candidate);
        if (distance < result.distance) {
            result = {candidate, distance, i};
        }
    }
    return result;
}

double boundingBoxDistanceLowerBound3D(Vec3d point, const Geometry3D& geometry)
{
    G::requireFinitePoint(point);
    validateGeometry3D(geometry, {});
    Vec3d lo = geometry.positions.front();
    Vec3d hi = lo;
    for (const Vec3d& p : geometry.positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return G::boxDistance(point, lo, hi);
}

} // namespace Vantrel3D
