#include "viewer3d/geometry/DistanceMeasurement.h"

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/Wgs84.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

double geodesicLength(const Geodetic& a, const Geodetic& b)
{
    static const GeographicLib::Geodesic ellipsoid(Wgs84::semiMajorAxis, Wgs84::flattening);
    double length = 0.0;
    ellipsoid.Inverse(a.latitude, a.longitude, b.latitude, b.longitude, length);
    return length;
}

bool inUtmCoverage(double latitude)
{
    return latitude >= -80.0 && latitude <= 84.0;
}

// Grid distance in the UTM zone of the scene origin; `method` names the zone.
double utmLength(const Geodetic& origin, const Geodetic& a, const Geodetic& b, QString& method)
{
    if (!inUtmCoverage(origin.latitude) || !inUtmCoverage(a.latitude) || !inUtmCoverage(b.latitude)) {
        throw std::runtime_error("Outside UTM latitude coverage. Select geodesic distance.");
    }
    // The origin is public and may have been changed after construction; a
    // bad longitude must not reach the integer zone number.
    if (!std::isfinite(origin.longitude) || origin.longitude < -180.0 || origin.longitude > 180.0) {
        throw std::runtime_error("Invalid WGS84 longitude/latitude/height.");
    }
    const int zone = std::clamp(static_cast<int>(std::floor((origin.longitude + 180.0) / 6.0)) + 1, 1, 60);
    const double centralMeridian = 6.0 * zone - 183.0;
    const bool south = origin.latitude < 0.0;
    for (const Geodetic* p : {&a, &b}) {
        if (std::abs(std::remainder(p->longitude - centralMeridian, 360.0)) > 3.0 || (p->latitude < 0.0) != south) {
            throw std::runtime_error("Point outside the scene UTM zone. Select geodesic distance.");
        }
    }
    const int epsg = (south ? 32700 : 32600) + zone;
    const HorizontalTransform utm(QStringLiteral("EPSG:%1").arg(epsg));
    const auto pa = utm.fromWgs84(a.longitude, a.latitude);
    const auto pb = utm.fromWgs84(b.longitude, b.latitude);
    method = QStringLiteral("WGS84 / UTM %1%2 (EPSG:%3), grid distance")
                 .arg(QString::number(zone), south ? QStringLiteral("S") : QStringLiteral("N"), QString::number(epsg));
    return std::hypot(pb[0] - pa[0], pb[1] - pa[1]);
}

} // namespace

DistanceResult measureDistance(const SceneReference& scene, const MeasurementPoint& a, const MeasurementPoint& b,
    HorizontalDistance mode)
{
    const Vec3d ea = SceneReference::geodeticToEcef(a.position);
    const Vec3d eb = SceneReference::geodeticToEcef(b.position);
    DistanceResult result;
    result.straight = std::hypot(eb.x - ea.x, eb.y - ea.y, eb.z - ea.z);
    result.vertical = b.pointHeight - a.pointHeight;
    result.heightsKnown = a.pointHeightKnown && b.pointHeightKnown;
    if (!std::isfinite(result.vertical)) {
        throw std::runtime_error("Invalid endpoint height.");
    }
    if (mode == HorizontalDistance::Geodesic) {
        result.horizontal = geodesicLength(a.position, b.position);
        result.method = QStringLiteral("WGS84 ellipsoid geodesic");
    } else {
        result.horizontal = utmLength(scene.origin, a.position, b.position, result.method);
    }
    if (!std::isfinite(result.horizontal) || !std::isfinite(result.straight)) {
        throw std::runtime_error("Distance calculation failed.");
    }
    return result;
}

} // namespace Vantrel3D
