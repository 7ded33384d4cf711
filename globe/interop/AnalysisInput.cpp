#include "globe/interop/AnalysisInput.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr double kSphereRadiusMetres = 6378137.0;
constexpr qsizetype kMaximumPoints = 256;

} // namespace

std::vector<Vec3> readGeographicPoints(const QJsonObject& request)
{
    const QJsonValue list = request.value(QStringLiteral("points"));
    if (!list.isArray())
        throw std::invalid_argument("points must be an array of {longitude,latitude}.");
    const QJsonArray array = list.toArray();
    if (array.isEmpty() || array.size() > kMaximumPoints)
        throw std::invalid_argument("Provide 1..256 points.");
    std::vector<Vec3> points;
    points.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw std::invalid_argument("Point must be an object.");
        const QJsonObject point = element.toObject();
        const QJsonValue longitude = point.value(QStringLiteral("longitude"));
        const QJsonValue latitude = point.value(QStringLiteral("latitude"));
        if (!longitude.isDouble() || !latitude.isDouble())
            throw std::invalid_argument("Point coordinates must be numbers.");
        const double lambda = longitude.toDouble();
        const double phi = latitude.toDouble();
        if (!std::isfinite(lambda) || !std::isfinite(phi) || std::abs(lambda) > 180.0 || std::abs(phi) > 85.0)
            throw std::invalid_argument("Invalid geographic coordinate.");
        points.push_back(directionOfGeodetic({lambda, phi, 0.0}));
    }
    return points;
}

double analysisSetting(const QJsonObject& request, const QString& key, double fallback, double minimum,
                       double maximum)
{
    if (!request.contains(key))
        return fallback;
    const QJsonValue value = request.value(key);
    if (!value.isDouble())
        throw std::invalid_argument("Analysis settings must be numeric.");
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < minimum || number > maximum)
        throw std::invalid_argument("Analysis setting outside supported range.");
    return number;
}

Vantrel3D::Geodetic geodeticOfDirection(const Vec3& direction, double heightMetres)
{
    const Vec3 unit = normalized(direction);
    return {std::atan2(unit.y, unit.x) * kDegrees, std::asin(std::clamp(unit.z, -1.0, 1.0)) * kDegrees,
            heightMetres};
}

Vec3 directionOfGeodetic(const Vantrel3D::Geodetic& position)
{
    const double lon = position.longitude / kDegrees;
    const double lat = position.latitude / kDegrees;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

double greatCircleAngle(const Vec3& a, const Vec3& b)
{
    const Vec3 p = normalized(a);
    const Vec3 q = normalized(b);
    return std::atan2(norm(cross(p, q)), std::clamp(dot(p, q), -1.0, 1.0));
}

double greatCircleMetres(const Vec3& a, const Vec3& b)
{
    return greatCircleAngle(a, b) * kSphereRadiusMetres;
}

} // namespace Vantrel3D::GlobeRuntime
