#include "globe/tiles/LocalLayerCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

SurfaceCamera localLayerCamera(double west, double east, double south, double north, double spanFactor,
                               double pitch)
{
    constexpr double toRadians = std::numbers::pi / 180.0;
    const double lon0 = 0.5 * (west + east) * toRadians;
    const double lat0 = 0.5 * (south + north) * toRadians;
    SurfaceCamera camera;
    camera.target = Vec3{std::cos(lat0) * std::cos(lon0), std::cos(lat0) * std::sin(lon0), std::sin(lat0)};
    const double span = std::max((north - south) * toRadians, std::cos(lat0) * (east - west) * toRadians);
    camera.distance = std::clamp(span * spanFactor, 0.0008, 9.0);
    camera.pitch = pitch;
    return camera;
}

} // namespace Vantrel3D::GlobeRuntime
