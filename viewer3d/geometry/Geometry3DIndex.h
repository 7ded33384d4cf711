#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/BoundsCandidates3D.h"
#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/NearestGeometryResult3D.h"
#include "viewer3d/geometry/SpatialIndex3DType.h"
#include "viewer3d/geometry/SphereGeometryResult3D.h"
#include "viewer3d/geometry/Vec3d.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Vantrel3D {

// Immutable bounding-volume hierarchy over 3D geometries, answering by
// geometry index (position in the vector it was built from). Every answer
// lists indices in ascending order and sends ties to the lower index, so it
// never depends on the tree's layout. Const queries may run on several
// threads at once; cancel callbacks (may be empty) run on the calling thread
// and stop the work by throwing.
class VANTREL_VIEWER3D_EXPORT Geometry3DIndex {
public:
    struct Box {
        Vec3d min;
        Vec3d max;
    };

    // Nodes are numbered in pre-order: an inner node's left child follows it
    // directly, its right child follows the whole left subtree.
    struct Node {
        Box box;
        // Half-open range of `order`.
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        std::uint64_t left = 0;
        std::uint64_t right = 0;
        bool leaf = true;
    };

    // (a, b, c, d): a·x + b·y + c·z + d >= 0 is inside.
    using Plane = std::array<double, 4>;

    // Validates every geometry (failures pass through, no index is made).
    Geometry3DIndex(std::vector<Geometry3D> geometries, const std::function<void()>& cancel);

    std::uint64_t size() const;
    // Boxes meeting the closed query box; min <= max on every axis.
    BoundsCandidates3D boxCandidates(Vec3d min, Vec3d max, const std::function<void()>& cancel) const;
    // Boxes within radius of the centre.
    std::vector<std::uint64_t> sphereCandidates(Vec3d centre, double radius) const;
    // Boxes outside none of the planes (conservatively: rounding may keep a
    // box just outside, never drop one reaching inside). No planes: all.
    BoundsCandidates3D frustumCandidates(
        const std::vector<Plane>& planes, double tolerance, const std::function<void()>& cancel) const;
    // Geometries whose exact distance to the centre is at most the radius.
    SphereGeometryResult3D intersectingSphere(Vec3d centre, double radius, const std::function<void()>& cancel) const;
    // The geometry at the least exact distance, the lower index on a tie.
    NearestGeometryResult3D nearest(Vec3d point, const std::function<void()>& cancel) const;

    static Vantrel::Core::Spatial::SpatialIndex3DType type();

private:
    // Hidden, so that calls inside the library are not routed through the
    // dynamic symbol table and can be inlined on the query paths.
    // `keys` is scratch for the split selection, shared by the whole build.
    VANTREL_VIEWER3D_NO_EXPORT std::uint64_t build(std::uint64_t begin, std::uint64_t end,
        const std::function<void()>& cancel, std::vector<std::pair<double, std::uint64_t>>& keys);
    template <typename Test>
    VANTREL_VIEWER3D_NO_EXPORT BoundsCandidates3D queryBounds(
        const Test& test, const std::function<void()>& cancel) const;
    VANTREL_VIEWER3D_NO_EXPORT std::vector<std::uint64_t> candidates(
        Vec3d centre, double radius, std::uint64_t& visitedNodes, const std::function<void()>& cancel) const;

    VANTREL_VIEWER3D_NO_EXPORT static double axis(const Vec3d& v, int a);
    VANTREL_VIEWER3D_NO_EXPORT static double lowerBound(const Vec3d& point, const Box& box);
    VANTREL_VIEWER3D_NO_EXPORT static Box merge(const Box& a, const Box& b);
    VANTREL_VIEWER3D_NO_EXPORT static void validateSphere(const Vec3d& centre, double radius);

    std::vector<Geometry3D> geometries;
    std::vector<Box> boxes;
    std::vector<std::uint64_t> order;
    std::vector<Node> nodes;
};

} // namespace Vantrel3D
