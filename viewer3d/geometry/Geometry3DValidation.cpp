#include "viewer3d/geometry/Geometry3DValidation.h"

#include "viewer3d/geometry/CancelPoll3D.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstddef>
#include <map>
#include <memory_resource>
#include <set>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::invalid_argument(message);
}

// Polls the callback before every 256th step; the count runs on across the
// phases of one validation.
class StepCounter {
public:
    explicit StepCounter(const std::function<void()>& cancel)
        : m_cancel(cancel)
    {
    }

    void step()
    {
        if (++m_steps % 256 == 0) {
            pollCancel3D(m_cancel);
        }
    }

private:
    const std::function<void()>& m_cancel;
    std::uint64_t m_steps = 0;
};

bool isFinite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool equal(const Vec3d& a, const Vec3d& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

struct EdgeUse {
    std::uint32_t count = 0;
    std::int32_t winding = 0;
};

using EdgeKey = std::pair<std::uint64_t, std::uint64_t>;

// Rejects triangles whose corners coincide or are collinear. The edges are
// scaled by their largest component first, so the judgement is about shape
// and neither overflows nor underflows for huge or tiny coordinates.
void requireArea(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2)
{
    const double e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const double e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    double scale = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(e1[axis]) || !std::isfinite(e2[axis])) {
            fail("Triangle exceeds numeric range");
        }
        scale = std::max({scale, std::abs(e1[axis]), std::abs(e2[axis])});
    }
    if (!(scale > 0.0)) {
        fail("Zero-area triangle");
    }
    const double a[3] = {e1[0] / scale, e1[1] / scale, e1[2] / scale};
    const double b[3] = {e2[0] / scale, e2[1] / scale, e2[2] / scale};
    const double length =
        std::hypot(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
    if (!(length > 0.0)) {
        fail("Zero-area triangle at computation precision");
    }
}

Geometry3DValidation validateSurface(const Geometry3D& geometry, StepCounter& steps)
{
    if (geometry.triangles.empty()) {
        fail("Surface requires triangles");
    }
    const std::uint64_t positionCount = geometry.positions.size();
    // Nodes come from a stack buffer first: the index and the relations
    // validate small surfaces on every exact distance, and the heap would
    // dominate that cost.
    std::array<std::byte, 4096> buffer;
    std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size());
    std::pmr::set<std::array<std::uint64_t, 3>> faces(&arena);
    std::pmr::map<EdgeKey, EdgeUse> edges(&arena);
    for (const auto& triangle : geometry.triangles) {
        steps.step();
        for (const std::uint64_t index : triangle) {
            if (index >= positionCount) {
                fail("Triangle index outside positions");
            }
        }
        std::array<std::uint64_t, 3> sorted = triangle;
        std::sort(sorted.begin(), sorted.end());
        if (sorted[0] == sorted[1] || sorted[1] == sorted[2]) {
            fail("Repeated triangle index");
        }
        if (!faces.insert(sorted).second) {
            fail("Duplicate triangle face");
        }
        requireArea(geometry.positions[triangle[0]], geometry.positions[triangle[1]],
            geometry.positions[triangle[2]]);
        for (int corner = 0; corner < 3; ++corner) {
            const std::uint64_t from = triangle[corner];
            const std::uint64_t to = triangle[(corner + 1) % 3];
            EdgeUse& use = edges[{std::min(from, to), std::max(from, to)}];
            ++use.count;
            use.winding += from < to ? 1 : -1;
            if (use.count > 2) {
                fail("Non-manifold edge shared by more than two faces");
            }
        }
    }
    Geometry3DValidation report;
    for (const auto& [key, use] : edges) {
        steps.step();
        if (use.count == 1) {
            ++report.boundaryEdges;
        } else if (use.winding != 0) {
            fail("Inconsistent triangle winding on shared edge");
        }
    }
    report.edgeClosed = report.boundaryEdges == 0;
    return report;
}

} // namespace

Geometry3DValidation validateGeometry3D(const Geometry3D& geometry, const std::function<void()>& cancel)
{
    pollCancel3D(cancel);
    if (geometry.kind == Geometry3DKind::Solid) {
        fail("Solid geometry is not supported; closed surfaces are not implicitly solids");
    }
    if (geometry.positions.empty()) {
        fail("Empty 3D geometry");
    }
    StepCounter steps(cancel);
    for (const Vec3d& position : geometry.positions) {
        steps.step();
        if (!isFinite(position)) {
            fail("Non-finite 3D coordinate");
        }
    }
    switch (geometry.kind) {
    case Geometry3DKind::Point:
        if (geometry.positions.size() != 1 || !geometry.triangles.empty()) {
            fail("Point requires exactly one coordinate and no triangles");
        }
        return {};
    case Geometry3DKind::Polyline:
        if (geometry.positions.size() < 2 || !geometry.triangles.empty()) {
            fail("Polyline requires at least two coordinates and no triangles");
        }
        for (std::size_t i = 1; i < geometry.positions.size(); ++i) {
            steps.step();
            if (equal(geometry.positions[i - 1], geometry.positions[i])) {
                fail("Zero-length polyline segment");
            }
        }
        return {};
    case Geometry3DKind::Surface:
        return validateSurface(geometry, steps);
    default:
        fail("Unknown 3D geometry kind");
    }
}

} // namespace Vantrel3D
