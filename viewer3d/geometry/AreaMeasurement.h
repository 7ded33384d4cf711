#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

using Triangle3D = std::array<Vec3d, 3>;

// Horizontal and surface area of the terrain inside a user-drawn boundary,
// in scene ENU metres. Planned once, then fed terrain triangles one by one.
struct AreaMeasurement {
    // Triangulated boundary, each triangle counter-clockwise in x, y; the
    // vertices keep the boundary points' z.
    std::vector<Triangle3D> triangles;
    double horizontalArea = 0.0;
    double coveredArea = 0.0;
    double surfaceArea = 0.0;
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
    std::uint64_t trianglesExamined = 0;
};

// 3 to 64 points, closed implicitly (the first point is not repeated).
VANTREL_VIEWER3D_EXPORT AreaMeasurement planArea(const std::vector<Vec3d>& points);
VANTREL_VIEWER3D_EXPORT void accumulateAreaTriangle(AreaMeasurement& area, Triangle3D terrain);
// Calls `sink` once per fan triangle of the part of `triangle` inside each
// boundary triangle; the pieces carry the triangle's interpolated heights.
VANTREL_VIEWER3D_EXPORT void forEachClippedTriangle(const AreaMeasurement& area, Triangle3D triangle,
    const std::function<void(const Triangle3D&)>& sink);
// 3D area of a triangle.
VANTREL_VIEWER3D_EXPORT double triangleSurface(Vec3d a, Vec3d b, Vec3d c);
// Twice the signed x, y area of (a, b, c); positive when counter-clockwise.
VANTREL_VIEWER3D_EXPORT double areaCross(Vec3d a, Vec3d b, Vec3d c);

} // namespace Vantrel3D
