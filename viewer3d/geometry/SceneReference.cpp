#include "viewer3d/geometry/SceneReference.h"

#include "viewer3d/geometry/Wgs84.h"

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace Vantrel3D {

namespace {

double dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

SceneReference::SceneReference()
    : SceneReference(Geodetic{})
{
}

SceneReference::SceneReference(Geodetic position)
    : origin(position)
    , ecefOrigin(geodeticToEcef(position))
{
    const double lambda = position.longitude * Wgs84::degreesToRadians;
    const double phi = position.latitude * Wgs84::degreesToRadians;
    const double sinLambda = std::sin(lambda);
    const double cosLambda = std::cos(lambda);
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    east = {-sinLambda, cosLambda, 0.0};
    north = {-sinPhi * cosLambda, -sinPhi * sinLambda, cosPhi};
    up = {cosPhi * cosLambda, cosPhi * sinLambda, sinPhi};
}

SceneReference::SceneReference(const SceneReference& other) = default;
SceneReference::SceneReference(SceneReference&& other) noexcept = default;
SceneReference& SceneReference::operator=(const SceneReference& other) = default;
SceneReference& SceneReference::operator=(SceneReference&& other) noexcept = default;
SceneReference::~SceneReference() = default;

void SceneReference::requireWgs84(const Geodetic& position)
{
    if (!std::isfinite(position.longitude) || !std::isfinite(position.latitude)
        || !std::isfinite(position.height) || position.latitude < -90.0 || position.latitude > 90.0
        || position.longitude < -180.0 || position.longitude > 180.0) {
        throw std::runtime_error("Invalid WGS84 longitude/latitude/height.");
    }
}

Vec3d SceneReference::geodeticToEcef(const Geodetic& position)
{
    requireWgs84(position);
    const double phi = position.latitude * Wgs84::degreesToRadians;
    const double lambda = position.longitude * Wgs84::degreesToRadians;
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double n = Wgs84::semiMajorAxis / std::sqrt(1.0 - Wgs84::eccentricitySquared * sinPhi * sinPhi);
    const double h = position.height;
    return {(n + h) * cosPhi * std::cos(lambda), (n + h) * cosPhi * std::sin(lambda),
        (n * Wgs84::oneMinusEccentricitySquared + h) * sinPhi};
}

namespace {

// Longitude and latitude in radians; the pole case (too close to the axis for
// a longitude) answers none.
std::optional<std::array<double, 2>> ecefAngles(const Vec3d& ecef, double p)
{
    if (p < 1e-8) {
        return std::nullopt;
    }
    const double lambda = std::atan2(ecef.y, ecef.x);
    double phi = std::atan2(ecef.z, p * Wgs84::oneMinusEccentricitySquared);
    double next = phi;
    for (int iteration = 0; iteration < 15; ++iteration) {
        const double sinPhi = std::sin(phi);
        const double n = Wgs84::semiMajorAxis / std::sqrt(1.0 - Wgs84::eccentricitySquared * sinPhi * sinPhi);
        next = std::atan2(ecef.z + n * Wgs84::eccentricitySquared * sinPhi, p);
        if (std::abs(next - phi) < 1e-15) {
            break;
        }
        phi = next;
    }
    return std::array<double, 2>{lambda, next};
}

double ecefAxisDistance(const Vec3d& ecef)
{
    if (!std::isfinite(ecef.x) || !std::isfinite(ecef.y) || !std::isfinite(ecef.z)) {
        throw std::runtime_error("Invalid ECEF coordinate.");
    }
    const double p = std::hypot(ecef.x, ecef.y);
    if (!(std::hypot(p, ecef.z) > 1.0)) {
        throw std::runtime_error("ECEF coordinate too close to Earth's centre.");
    }
    return p;
}

} // namespace

Geodetic SceneReference::ecefToGeodetic(const Vec3d& ecef)
{
    const double p = ecefAxisDistance(ecef);
    const auto angles = ecefAngles(ecef, p);
    if (!angles) {
        return {0.0, ecef.z >= 0.0 ? 90.0 : -90.0, std::abs(ecef.z) - Wgs84::semiMinorAxis};
    }
    const double next = (*angles)[1];
    const double sinNext = std::sin(next);
    const double height = p * std::cos(next) + ecef.z * sinNext
        - Wgs84::semiMajorAxis * std::sqrt(1.0 - Wgs84::eccentricitySquared * sinNext * sinNext);
    return {(*angles)[0] / Wgs84::degreesToRadians, next / Wgs84::degreesToRadians, height};
}

std::array<double, 2> SceneReference::ecefToLongitudeLatitude(const Vec3d& ecef)
{
    const auto angles = ecefAngles(ecef, ecefAxisDistance(ecef));
    if (!angles) {
        return {0.0, ecef.z >= 0.0 ? 90.0 : -90.0};
    }
    return {(*angles)[0] / Wgs84::degreesToRadians, (*angles)[1] / Wgs84::degreesToRadians};
}

Vec3d SceneReference::toEnu(const Geodetic& position) const
{
    return ecefToEnu(geodeticToEcef(position));
}

Geodetic SceneReference::fromEnu(const Vec3d& enu) const
{
    return ecefToGeodetic(enuToEcef(enu));
}

std::array<double, 2> SceneReference::longitudeLatitudeFromEnu(const Vec3d& enu) const
{
    return ecefToLongitudeLatitude(enuToEcef(enu));
}

Vec3d SceneReference::ecefToEnu(const Vec3d& ecef) const
{
    const Vec3d d{ecef.x - ecefOrigin.x, ecef.y - ecefOrigin.y, ecef.z - ecefOrigin.z};
    return {dot(east, d), dot(north, d), dot(up, d)};
}

Vec3d SceneReference::enuToEcef(const Vec3d& enu) const
{
    return {ecefOrigin.x + enu.x * east.x + enu.y * north.x + enu.z * up.x,
        ecefOrigin.y + enu.x * east.y + enu.y * north.y + enu.z * up.y,
        ecefOrigin.z + enu.x * east.z + enu.y * north.z + enu.z * up.z};
}

void SceneReference::requireDisplayScale(double heightScale) const
{
    if (!std::isfinite(renderScale) || !(renderScale > 0.0) || !std::isfinite(heightScale)
        || !(heightScale > 0.0)) {
        throw std::runtime_error("Invalid display scale.");
    }
}

Vec3d SceneReference::toRender(const Vec3d& enu, double heightScale) const
{
    requireDisplayScale(heightScale);
    const double s = renderScale;
    return {s * enu.x, s * heightScale * enu.z, -s * enu.y};
}

Vec3d SceneReference::fromRender(const Vec3d& render, double heightScale) const
{
    requireDisplayScale(heightScale);
    const double s = renderScale;
    return {render.x / s, -render.z / s, render.y / (s * heightScale)};
}

} // namespace Vantrel3D
