#include "viewer3d/geometry/CutFill.h"

#include "viewer3d/geometry/AreaBounds.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

// Volume of the prism between z = 0 and the part of the triangle above it,
// after multiplying every z by `direction`.
double volumeAboveZero(const Triangle3D& piece, double direction)
{
    std::array<Vec3d, 4> kept{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        Vec3d current = piece[i];
        Vec3d next = piece[(i + 1) % 3];
        current.z *= direction;
        next.z *= direction;
        if (current.z >= 0.0) {
            kept[count++] = current;
        }
        if ((current.z >= 0.0) != (next.z >= 0.0)) {
            const double t = current.z / (current.z - next.z);
            kept[count++] = {current.x + (next.x - current.x) * t, current.y + (next.y - current.y) * t, 0.0};
        }
    }
    double volume = 0.0;
    for (std::size_t i = 1; i + 1 < count; ++i) {
        const Vec3d& a = kept[0];
        const Vec3d& b = kept[i];
        const Vec3d& c = kept[i + 1];
        volume += std::abs(areaCross(a, b, c)) / 2.0 * ((a.z + b.z + c.z) / 3.0);
    }
    return volume;
}

} // namespace

CutFill planCutFill(const std::vector<Vec3d>& points, double referenceHeight)
{
    if (!std::isfinite(referenceHeight)) {
        throw std::runtime_error("Reference height must be finite.");
    }
    CutFill job;
    job.area = planArea(points);
    job.referenceHeight = referenceHeight;
    return job;
}

void accumulateTerrainCutFill(CutFill& job, const SceneReference& scene, Triangle3D terrain)
{
    if (triangleMissesAreaBox(job.area, terrain)) {
        ++job.area.trianglesExamined;
        return;
    }
    for (Vec3d& vertex : terrain) {
        const Geodetic g = scene.fromEnu(vertex);
        vertex.z = scene.terrainHeight.sourceMetres(g.height, g.longitude, g.latitude);
    }
    accumulateCutFill(job, terrain);
}

void accumulateCutFill(CutFill& job, Triangle3D triangle)
{
    ++job.area.trianglesExamined;
    for (const Vec3d& v : triangle) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            ++job.skippedTriangles;
            return;
        }
    }
    for (Vec3d& v : triangle) {
        v.z -= job.referenceHeight;
    }
    forEachClippedTriangle(job.area, triangle, [&job](const Triangle3D& piece) {
        job.area.coveredArea += std::abs(areaCross(piece[0], piece[1], piece[2])) / 2.0;
        job.cutVolume += volumeAboveZero(piece, 1.0);
        job.fillVolume += volumeAboveZero(piece, -1.0);
    });
}

} // namespace Vantrel3D
