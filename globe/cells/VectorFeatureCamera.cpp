#include "globe/cells/VectorFeatureCamera.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"
#include "globe/cells/VectorFeatureRanges.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/vector/VectorMeshInstances.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double framingFactor = 3.5;
constexpr double minimumDistance = 500.0 / 6378137.0; // about 500 m
constexpr double maximumDistance = 9.0;

// Calls `visit` with the direction of every vertex of the feature.
template <class Visit>
void forEachDirection(const VectorRenderMesh& mesh, const QString& featureKey, Visit&& visit)
{
    forEachFeatureRange(mesh, featureKey, [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t i = first; i < last; ++i) {
            const auto position = mesh.vertices.vertexAt(i).position;
            const Vec3 p = add(mesh.origin, Vec3{position[0], position[1], position[2]});
            const double length = norm(p);
            visit(length > 0.0 ? scale(p, 1.0 / length) : Vec3{});
        }
    });
}

} // namespace

std::optional<SurfaceCamera> vectorFeatureCamera(const VectorLayerState& layer, const QString& featureKey)
{
    const std::shared_ptr<const VectorRenderMesh> mesh
        = layer.drawCache.cells() > 0 ? layer.drawCache.featureGeometry(featureKey) : layer.result.mesh;
    if (!mesh) {
        return std::nullopt;
    }
    Vec3 sum;
    std::uint64_t count = 0;
    forEachDirection(*mesh, featureKey, [&](const Vec3& n) {
        sum = add(sum, n);
        ++count;
    });
    if (count == 0) {
        return std::nullopt;
    }
    const double length = norm(sum);
    const Vec3 centre = length > 1e-12 ? scale(sum, 1.0 / length) : mesh->origin;
    double radius = 0.0;
    forEachDirection(*mesh, featureKey,
        [&](const Vec3& n) { radius = std::max(radius, std::acos(std::clamp(dot(centre, n), -1.0, 1.0))); });

    SurfaceCamera camera;
    camera.target = centre;
    // Normalises (when it can) and keeps the target off the poles.
    limitPolarDirection(camera.target);
    camera.distance = std::clamp(framingFactor * radius, minimumDistance, maximumDistance);
    return camera;
}

} // namespace Vantrel3D::GlobeRuntime
