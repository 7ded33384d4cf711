#include "globe/tiles/LocalLayerCamera.h"

#include "formats/gdal/raster/GdalRasterPoles.h"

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

void widenToPoles(const Vantrel::Formats::Common::Gdal::GdalRasterPoles& poles, double& west, double& east,
                  double& south, double& north)
{
    if (!poles.any())
        return;
    west = -180.0;
    east = 180.0;
    if (poles.south)
        south = -90.0;
    if (poles.north)
        north = 90.0;
}

SurfaceCamera polarLayerCamera(const Vantrel::Formats::Common::Gdal::GdalRasterPoles& poles, double south,
                               double north, double spanFactor, double pitch)
{
    // Over the pole itself the camera has no north; it looks from the
    // latitude the globe's own turning stops at (85 degrees).
    constexpr double kViewLatitude = 85.0;
    const double pole = poles.south ? -90.0 : 90.0;
    const double reach = poles.south ? north - pole : pole - south;
    const double centre = poles.south ? -kViewLatitude : kViewLatitude;
    return localLayerCamera(0.0, 0.0, centre - reach, centre + reach, spanFactor, pitch);
}

} // namespace Vantrel3D::GlobeRuntime
