#include "viewer3d/geometry/Geometry3DIndex.h"

#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/Geometry3DValidation.h"
#include "viewer3d/geometry/GeometryRelations3D.h"
#include "viewer3d/geometry/GuardedArithmetic3D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace G = Guarded;

Geometry3DIndex::Geometry3DIndex(std::vector<Geometry3D> geometriesIn, const std::function<void()>& cancel)
    : geometries(std::move(geometriesIn))
{
    pollCancel3D(cancel);
    const std::size_t n = geometries.size();
    nodes.reserve(n);
    boxes.reserve(n);
    order.resize(n);
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    for (const Geometry3D& geometry : geometries) {
        pollCancel3D(cancel);
        validateGeometry3D(geometry, cancel);
        Box box{geometry.positions.front(), geometry.positions.front()};
        for (std::size_t i = 0; i < geometry.positions.size(); ++i) {
            if (i % 256 == 0) {
                pollCancel3D(cancel);
            }
            const Vec3d& p = geometry.positions[i];
            box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
            box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
        }
        boxes.push_back(box);
    }
    if (n > 0) {
        std::vector<std::pair<double, std::uint64_t>> keys;
        keys.reserve(n);
        build(0, n, cancel, keys);
    }
    pollCancel3D(cancel);
}

std::uint64_t Geometry3DIndex::size() const
{
    return geometries.size();
}

Vantrel::Core::Spatial::SpatialIndex3DType Geometry3DIndex::type()
{
    return Vantrel::Core::Spatial::SpatialIndex3DType::BoundingVolumeHierarchy;
}

std::uint64_t Geometry3DIndex::build(std::uint64_t begin, std::uint64_t end, const std::function<void()>& cancel,
    std::vector<std::pair<double, std::uint64_t>>& keys)
{
    pollCancel3D(cancel);
    Box box = boxes[order[begin]];
    for (std::uint64_t position = begin + 1; position < end; ++position) {
        if (position % 256 == 0) {
            pollCancel3D(cancel);
        }
        box = merge(box, boxes[order[position]]);
    }
    const std::uint64_t self = nodes.size();
    nodes.push_back(Node{box, begin, end, 0, 0, true});
    if (end - begin <= 4) {
        return self;
    }

    // Halve before subtracting so that huge coordinates cannot overflow.
    int splitAxis = 0;
    double widest = box.max.x * 0.5 - box.min.x * 0.5;
    for (int a = 1; a < 3; ++a) {
        const double half = axis(box.max, a) * 0.5 - axis(box.min, a) * 0.5;
        if (half > widest) {
            widest = half;
            splitAxis = a;
        }
    }
    // Centre on the split axis, then geometry index: a strict total order, so
    // the halves are fully determined even when all centres coincide. The
    // keys are gathered first so that the selection runs over contiguous
    // memory instead of chasing `order` into the box array.
    keys.clear();
    for (std::uint64_t position = begin; position < end; ++position) {
        const Box& b = boxes[order[position]];
        keys.emplace_back(axis(b.min, splitAxis) * 0.5 + axis(b.max, splitAxis) * 0.5, order[position]);
    }
    std::uint64_t comparisons = 0;
    const auto less = [&](const std::pair<double, std::uint64_t>& a, const std::pair<double, std::uint64_t>& b) {
        if (comparisons++ % 256 == 0) {
            pollCancel3D(cancel);
        }
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    };
    const std::uint64_t mid = begin + (end - begin) / 2;
    std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(mid - begin), keys.end(), less);
    for (std::uint64_t i = 0; i < keys.size(); ++i) {
        order[begin + i] = keys[i].second;
    }
    const std::uint64_t left = build(begin, mid, cancel, keys);
    const std::uint64_t right = build(mid, end, cancel, keys);
    Node& node = nodes[self];
    node.left = left;
    node.right = right;
    node.leaf = false;
    return self;
}

template <typename Test>
BoundsCandidates3D Geometry3DIndex::queryBounds(const Test& test, const std::function<void()>& cancel) const
{
    pollCancel3D(cancel);
    BoundsCandidates3D result;
    if (nodes.empty()) {
        return result;
    }
    std::vector<std::uint64_t> stack{0};
    while (!stack.empty()) {
        pollCancel3D(cancel);
        const Node& node = nodes[stack.back()];
        stack.pop_back();
        ++result.visitedNodes;
        if (!test(node.box)) {
            continue;
        }
        if (node.leaf) {
            for (std::uint64_t position = node.begin; position < node.end; ++position) {
                const std::uint64_t g = order[position];
                if (test(boxes[g])) {
                    result.geometryIndices.push_back(g);
                }
            }
        } else {
            stack.push_back(node.right);
            stack.push_back(node.left);
        }
    }
    std::sort(result.geometryIndices.begin(), result.geometryIndices.end());
    return result;
}

BoundsCandidates3D Geometry3DIndex::boxCandidates(Vec3d min, Vec3d max, const std::function<void()>& cancel) const
{
    G::requireFinitePoint(min);
    G::requireFinitePoint(max);
    if (!(min.x <= max.x && min.y <= max.y && min.z <= max.z)) {
        throw std::invalid_argument("3D query bounds must be ordered");
    }
    // Closed intervals: touching boxes count.
    return queryBounds(
        [&](const Box& box) {
            return box.max.x >= min.x && max.x >= box.min.x && box.max.y >= min.y && max.y >= box.min.y
                && box.max.z >= min.z && max.z >= box.min.z;
        },
        cancel);
}

std::vector<std::uint64_t> Geometry3DIndex::candidates(
    Vec3d centre, double radius, std::uint64_t& visitedNodes, const std::function<void()>& cancel) const
{
    validateSphere(centre, radius);
    BoundsCandidates3D found =
        queryBounds([&](const Box& box) { return lowerBound(centre, box) <= radius; }, cancel);
    visitedNodes = found.visitedNodes;
    return std::move(found.geometryIndices);
}

std::vector<std::uint64_t> Geometry3DIndex::sphereCandidates(Vec3d centre, double radius) const
{
    std::uint64_t visitedNodes = 0;
    return candidates(centre, radius, visitedNodes, {});
}

BoundsCandidates3D Geometry3DIndex::frustumCandidates(
    const std::vector<Plane>& planes, double tolerance, const std::function<void()>& cancel) const
{
    pollCancel3D(cancel);
    if (!G::finite(tolerance) || tolerance < 0.0) {
        throw std::invalid_argument("3D query tolerance must be finite and nonnegative");
    }
    std::vector<Plane> normalised = planes;
    for (Plane& plane : normalised) {
        pollCancel3D(cancel);
        if (!std::all_of(plane.begin(), plane.end(), [](double v) { return G::finite(v); })) {
            throw std::invalid_argument("Nonfinite frustum plane");
        }
        const double largest = std::max({std::abs(plane[0]), std::abs(plane[1]), std::abs(plane[2])});
        if (largest == 0.0) {
            throw std::invalid_argument("Frustum plane must have a nonzero normal");
        }
        for (double& v : plane) {
            v /= largest;
        }
        const double length = std::hypot(plane[0], plane[1], plane[2]);
        for (double& v : plane) {
            v /= length;
        }
        if (!G::finite(plane[3])) {
            throw std::invalid_argument("Frustum plane offset is not representable");
        }
    }
    // 2^-48 of the magnitudes bounds the rounding of the four-term sum, so
    // a box is dropped only when it is surely outside.
    constexpr double slack = 3.552713678800501e-15;
    return queryBounds(
        [&](const Box& box) {
            for (const Plane& plane : normalised) {
                const double ta = plane[0] * (plane[0] >= 0.0 ? box.max.x : box.min.x);
                const double tb = plane[1] * (plane[1] >= 0.0 ? box.max.y : box.min.y);
                const double tc = plane[2] * (plane[2] >= 0.0 ? box.max.z : box.min.z);
                const double e = (std::abs(ta) + std::abs(tb) + std::abs(tc) + std::abs(plane[3])) * slack;
                if (-tolerance - e > ta + tb + tc + plane[3]) {
                    return false;
                }
            }
            return true;
        },
        cancel);
}

SphereGeometryResult3D Geometry3DIndex::intersectingSphere(
    Vec3d centre, double radius, const std::function<void()>& cancel) const
{
    pollCancel3D(cancel);
    SphereGeometryResult3D result;
    const std::vector<std::uint64_t> found = candidates(centre, radius, result.visitedNodes, cancel);
    result.candidateCount = found.size();
    for (const std::uint64_t g : found) {
        const ClosestGeometry3D closest = closestPoint3D(centre, geometries[g], cancel);
        if (closest.distance <= radius) {
            result.hits.push_back({g, closest.point, closest.distance, closest.primitiveIndex});
        }
    }
    return result;
}

NearestGeometryResult3D Geometry3DIndex::nearest(Vec3d point, const std::function<void()>& cancel) const
{
    pollCancel3D(cancel);
    G::requireFinitePoint(point);
    NearestGeometryResult3D result;
    if (nodes.empty()) {
        return result;
    }
    // Smallest bound first; equal bounds by node index, so the walk does not
    // depend on the heap's internals.
    using Entry = std::pair<double, std::uint64_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    double best = std::numeric_limits<double>::infinity();
    queue.push({lowerBound(point, nodes[0].box), 0});
    while (!queue.empty()) {
        pollCancel3D(cancel);
        const auto [bound, index] = queue.top();
        queue.pop();
        if (bound > best) {
            break;
        }
        ++result.visitedNodes;
        const Node& node = nodes[index];
        if (!node.leaf) {
            for (const std::uint64_t child : {node.left, node.right}) {
                const double childBound = lowerBound(point, nodes[child].box);
                if (childBound <= best) {
                    queue.push({childBound, child});
                }
            }
            continue;
        }
        for (std::uint64_t position = node.begin; position < node.end; ++position) {
            const std::uint64_t g = order[position];
            if (!(lowerBound(point, boxes[g]) <= best)) {
                continue;
            }
            const ClosestGeometry3D closest = closestPoint3D(point, geometries[g], cancel);
            ++result.exactDistanceEvaluations;
            if (!result.found || closest.distance < best
                || (closest.distance == best && g < result.geometryIndex)) {
                result.geometryIndex = g;
                result.point = closest.point;
                result.distance = closest.distance;
                result.primitiveIndex = closest.primitiveIndex;
                result.found = true;
                best = closest.distance;
            }
        }
    }
    return result;
}

double Geometry3DIndex::axis(const Vec3d& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

double Geometry3DIndex::lowerBound(const Vec3d& point, const Box& box)
{
    return G::boxDistance(point, box.min, box.max);
}

Geometry3DIndex::Box Geometry3DIndex::merge(const Box& a, const Box& b)
{
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)},
        {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)}};
}

void Geometry3DIndex::validateSphere(const Vec3d& centre, double radius)
{
    G::requireFinitePoint(centre);
    if (!G::finite(radius) || radius < 0.0) {
        throw std::invalid_argument("Sphere radius must be finite and nonnegative");
    }
}

} // namespace Vantrel3D
