#include "globe/vector/VectorSourceRegistration.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorSourceSession.h"

#include <ogr_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double nearestDistance = 7.83927971443699e-05; // 500 m
constexpr double farthestDistance = 9.0;

Vec3 wgs84Unit(const Vantrel::Core::CoordinateSystems::CoordinateTransformer& toWgs84, double x, double y)
{
    const auto point = toWgs84.transform(Vantrel::Core::Shapes::GisShapePoint(x, y));
    return unitVector(point.x(), point.y());
}

} // namespace

Vec3 frameVectorCamera(SurfaceCamera& camera, const Vec3& target, double widestAngle)
{
    Vec3 direction = target;
    limitPolarDirection(direction);
    camera.target = direction;
    camera.distance = std::clamp(3.5 * widestAngle, nearestDistance, farthestDistance);
    return direction;
}

void registerVectorSourceOnly(VectorImportResult& result, const std::shared_ptr<VectorSourceSession>& session,
    void* layer, const Vantrel::Core::CoordinateSystems::CoordinateTransformer& toWgs84,
    const std::atomic<bool>& cancel, const VectorProgressFunction& progress)
{
    if (cancel.load()) {
        throw std::runtime_error("Operation cancelled.");
    }
    result.sourceOnly = true;
    result.session = session;
    result.featureCount = static_cast<int>(
        std::clamp<std::int64_t>(session->featureCount, -1, std::numeric_limits<int>::max()));
    result.mesh = std::make_shared<VectorRenderMesh>();
    result.baseMesh = result.mesh;

    OGREnvelope extent;
    if (layer != nullptr && OGR_L_GetExtent(static_cast<OGRLayerH>(layer), &extent, FALSE) == OGRERR_NONE) {
        const Vec3 centre
            = wgs84Unit(toWgs84, (extent.MinX + extent.MaxX) / 2.0, (extent.MinY + extent.MaxY) / 2.0);
        Vec3 target = centre;
        limitPolarDirection(target);
        double widest = 0.0;
        const std::array<std::array<double, 2>, 4> corners{{{extent.MinX, extent.MinY}, {extent.MaxX, extent.MinY},
            {extent.MinX, extent.MaxY}, {extent.MaxX, extent.MaxY}}};
        for (const auto& [x, y] : corners) {
            const Vec3 corner = wgs84Unit(toWgs84, x, y);
            const double cosine = corner.x * target.x + corner.y * target.y + corner.z * target.z;
            widest = std::max(widest, std::acos(std::clamp(cosine, -1.0, 1.0)));
        }
        result.mesh->origin = frameVectorCamera(result.camera, centre, widest);
    }
    reportProgress(progress, QStringLiteral("Source registered; geometry not loaded"), 0, 0);
}

} // namespace Vantrel3D::GlobeRuntime
