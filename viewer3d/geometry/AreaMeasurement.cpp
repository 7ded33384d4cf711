#include "viewer3d/geometry/AreaMeasurement.h"

#include "viewer3d/geometry/AreaBounds.h"

#include <mapbox/earcut.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr double touchTolerance = 1e-8;

// Side of point p relative to the edge from a to b.
double side(const Vec3d& a, const Vec3d& b, const Vec3d& p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

bool nearEdgeBox(const Vec3d& p, const Vec3d& a, const Vec3d& b)
{
    return p.x >= std::min(a.x, b.x) - touchTolerance && p.x <= std::max(a.x, b.x) + touchTolerance
        && p.y >= std::min(a.y, b.y) - touchTolerance && p.y <= std::max(a.y, b.y) + touchTolerance;
}

bool edgesCrossOrTouch(const Vec3d& i, const Vec3d& j, const Vec3d& k, const Vec3d& k1)
{
    const double o1 = side(i, j, k);
    const double o2 = side(i, j, k1);
    const double o3 = side(k, k1, i);
    const double o4 = side(k, k1, j);
    if (o1 * o2 < 0.0 && o3 * o4 < 0.0) {
        return true;
    }
    return (std::abs(o1) < touchTolerance && nearEdgeBox(k, i, j))
        || (std::abs(o2) < touchTolerance && nearEdgeBox(k1, i, j))
        || (std::abs(o3) < touchTolerance && nearEdgeBox(i, k, k1))
        || (std::abs(o4) < touchTolerance && nearEdgeBox(j, k, k1));
}

Vec3d lerp(const Vec3d& a, const Vec3d& b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Convex clip polygon on the stack; each half-plane clip at most doubles the
// vertex count, so three clips of a triangle stay within 24.
struct ClipPolygon {
    std::array<Vec3d, 24> points;
    std::size_t size = 0;
};

void clipToLeftOf(ClipPolygon& polygon, const Vec3d& a, const Vec3d& b)
{
    ClipPolygon out;
    for (std::size_t i = 0; i < polygon.size; ++i) {
        const Vec3d& current = polygon.points[i];
        const Vec3d& next = polygon.points[(i + 1) % polygon.size];
        const double sideCurrent = side(a, b, current);
        const double sideNext = side(a, b, next);
        if (sideCurrent >= 0.0) {
            out.points[out.size++] = current;
        }
        if ((sideCurrent >= 0.0) != (sideNext >= 0.0)) {
            out.points[out.size++] = lerp(current, next, sideCurrent / (sideCurrent - sideNext));
        }
    }
    polygon = out;
}

} // namespace

double areaCross(Vec3d a, Vec3d b, Vec3d c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double triangleSurface(Vec3d a, Vec3d b, Vec3d c)
{
    const Vec3d u{b.x - a.x, b.y - a.y, b.z - a.z};
    const Vec3d v{c.x - a.x, c.y - a.y, c.z - a.z};
    return 0.5 * std::hypot(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

AreaMeasurement planArea(const std::vector<Vec3d>& points)
{
    const std::size_t n = points.size();
    if (n < 3 || n > 64) {
        throw std::runtime_error("Area requires 3 to 64 distinct boundary points.");
    }
    AreaMeasurement area;
    area.minX = area.maxX = points[0].x;
    area.minY = area.maxY = points[0].y;
    const Vec3d& p0 = points[0];
    double signedArea = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3d& pi = points[i];
        const Vec3d& pj = points[(i + 1) % n];
        if (!std::isfinite(pi.x) || !std::isfinite(pi.y) || std::hypot(pj.x - pi.x, pj.y - pi.y) < 1e-6) {
            throw std::runtime_error("Repeated or invalid area point.");
        }
        area.minX = std::min(area.minX, pi.x);
        area.maxX = std::max(area.maxX, pi.x);
        area.minY = std::min(area.minY, pi.y);
        area.maxY = std::max(area.maxY, pi.y);
        signedArea += ((pj.y - p0.y) * (pi.x - p0.x) - (pi.y - p0.y) * (pj.x - p0.x)) / 2.0;
        for (std::size_t k = i + 2; k < n; ++k) {
            if (i == 0 && k == n - 1) {
                continue;
            }
            if (edgesCrossOrTouch(pi, pj, points[k], points[(k + 1) % n])) {
                throw std::runtime_error("Area boundary crosses or touches itself. Undo points or clear it.");
            }
        }
    }
    area.horizontalArea = std::abs(signedArea);
    if (!(area.horizontalArea >= 1e-6)) {
        throw std::runtime_error("Area boundary has no horizontal area.");
    }

    std::vector<std::vector<std::array<double, 2>>> ring(1);
    ring[0].reserve(n);
    for (const Vec3d& p : points) {
        ring[0].push_back({p.x, p.y});
    }
    const std::vector<std::uint32_t> indices = mapbox::earcut<std::uint32_t>(ring);
    double sum = 0.0;
    area.triangles.reserve(indices.size() / 3);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        Vec3d a = points[indices[t]];
        Vec3d b = points[indices[t + 1]];
        Vec3d c = points[indices[t + 2]];
        if (areaCross(a, b, c) < 0.0) {
            std::swap(b, c);
        }
        area.triangles.push_back({a, b, c});
        sum += std::abs(areaCross(a, b, c)) / 2.0;
    }
    if (std::abs(sum - area.horizontalArea) > std::max(area.horizontalArea * 1e-8, 1e-5)) {
        throw std::runtime_error("Cannot triangulate area boundary.");
    }
    return area;
}

void forEachClippedTriangle(const AreaMeasurement& area, Triangle3D triangle,
    const std::function<void(const Triangle3D&)>& sink)
{
    if (triangleMissesAreaBox(area, triangle)) {
        return;
    }
    for (const Triangle3D& boundary : area.triangles) {
        ClipPolygon polygon;
        polygon.size = 3;
        std::copy(triangle.begin(), triangle.end(), polygon.points.begin());
        for (std::size_t e = 0; e < 3 && polygon.size > 0; ++e) {
            clipToLeftOf(polygon, boundary[e], boundary[(e + 1) % 3]);
        }
        for (std::size_t i = 1; i + 1 < polygon.size; ++i) {
            sink(Triangle3D{polygon.points[0], polygon.points[i], polygon.points[i + 1]});
        }
    }
}

void accumulateAreaTriangle(AreaMeasurement& area, Triangle3D terrain)
{
    ++area.trianglesExamined;
    forEachClippedTriangle(area, terrain, [&area](const Triangle3D& piece) {
        area.coveredArea += std::abs(areaCross(piece[0], piece[1], piece[2])) / 2.0;
        area.surfaceArea += triangleSurface(piece[0], piece[1], piece[2]);
    });
}

} // namespace Vantrel3D
