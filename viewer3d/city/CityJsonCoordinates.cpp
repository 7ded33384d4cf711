#include "viewer3d/city/CityJsonCoordinates.h"

#include "viewer3d/city/CityGeodesyWorker.h"
#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/geometry/HorizontalTransform.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace Vantrel3D {

namespace {

using cityjson_detail::poll;
using cityjson_detail::refuse;

constexpr std::int32_t ecefCode = 4978;
constexpr std::int32_t wgs84Geographic3d = 4979;
constexpr std::int32_t etrs89Geographic3d = 4937;
constexpr std::int32_t wgs84Geographic2d = 4326;
constexpr std::int32_t etrs89Utm32 = 25832;
constexpr std::int32_t dhhn92 = 5783;

bool isUtm(std::int32_t code)
{
    return (code >= 32601 && code <= 32660) || (code >= 32701 && code <= 32760);
}

bool isSupported(std::int32_t code)
{
    return code == ecefCode || code == wgs84Geographic3d || code == etrs89Geographic3d
        || code == wgs84Geographic2d || isUtm(code);
}

bool is3d(std::int32_t code)
{
    return code == ecefCode || code == wgs84Geographic3d || code == etrs89Geographic3d;
}

// 0 when absent; the compound path is taken for any value above 0.
std::int32_t verticalEpsg(const QJsonObject& root)
{
    const QJsonObject metadata = root.value(QLatin1String("metadata")).toObject();
    const auto found = metadata.constFind(QLatin1String("cityGmlVerticalEpsg"));
    if (found == metadata.constEnd())
        return 0;
    const QJsonValue value = found.value();
    const double number = value.toDouble(-1.0);
    if (!value.isDouble() || !std::isfinite(number) || std::floor(number) != number || number < 0.0
        || number > 2147483647.0) {
        refuse("Invalid CityGML vertical EPSG metadata");
    }
    return static_cast<std::int32_t>(number);
}

void checkSourceHeight(const HeightReference& height)
{
    if (height.unitAssumed
        || (height.datum != HeightDatum::Ellipsoidal && height.datum != HeightDatum::Orthometric)) {
        refuse("Source height unit/datum must be explicit");
    }
    if (height.scale != 1.0 || height.offset != 0.0)
        refuse("CityJSON transform is already applied; additional height scale/offset is not allowed");
    if (height.datum == HeightDatum::Orthometric && (!height.geoid || height.geoidModel.trimmed().isEmpty()))
        refuse("Orthometric CityJSON requires an identified geoid transformation");
    // Only a test of the unit; failures pass through as they are.
    (void)height.metres(0.0);
}

CityJsonSceneCoordinates directCoordinates(
    const CityJsonDocument& document, const SceneReference& reference, const CityJsonCoordinateOptions& options)
{
    const std::int32_t code = cityJsonEpsg(document);
    if (!isSupported(code))
        refuse("Unsupported CityJSON CRS: a verified 3D datum transformation is required");
    if (document.vertices.size() > options.maximumVertices)
        refuse("CityJSON coordinate vertex budget exceeded");

    CityJsonSceneCoordinates result;
    result.epsg = code;
    result.reference = SceneReference(reference.origin);

    if (code == etrs89Geographic3d && !options.etrs89VisualApproximation)
        refuse("ETRS89 requires explicit visualization approximation; epoch/realization correction is unavailable");
    if (code != etrs89Geographic3d && options.etrs89VisualApproximation)
        refuse("ETRS89 approximation is only valid for EPSG:4937");
    if (code == ecefCode) {
        if (options.axisOrder != 0)
            refuse("ECEF uses native X/Y/Z, not horizontal axis swapping");
    } else if (options.axisOrder != 1 && options.axisOrder != 2) {
        refuse("Choose the source horizontal axis order explicitly");
    }
    if (is3d(code)) {
        if (options.sourceHeight)
            refuse("3D CRS already defines height; a separate height override is not allowed");
    } else {
        if (!options.sourceHeight)
            refuse("2D CRS requires an explicit source height reference");
        checkSourceHeight(*options.sourceHeight);
    }
    std::unique_ptr<HorizontalTransform> horizontal;
    if (isUtm(code))
        horizontal = std::make_unique<HorizontalTransform>(QStringLiteral("EPSG:%1").arg(code));
    if (code == etrs89Geographic3d)
        result.note = QStringLiteral("ETRS89 to WGS84 visualization approximation; no epoch correction or survey accuracy");

    const SceneReference& frame = result.reference;
    const bool swap = options.axisOrder == 2;
    result.positions.reserve(document.vertices.size());
    for (const Vec3d& vertex : document.vertices) {
        poll(options.cancel);
        if (!std::isfinite(vertex.x) || !std::isfinite(vertex.y) || !std::isfinite(vertex.z))
            refuse("Non-finite CityJSON source coordinate");
        Vec3d ecef;
        if (code == ecefCode) {
            // Only a check: points near the Earth's centre have no geodetic position.
            (void)SceneReference::ecefToGeodetic(vertex);
            ecef = vertex;
        } else {
            const double first = swap ? vertex.y : vertex.x;
            const double second = swap ? vertex.x : vertex.y;
            Geodetic position{first, second, 0.0};
            if (horizontal)
                position = horizontal->toWgs84(first, second, 0.0);
            // Refuses longitudes and latitudes out of range before the height is read.
            SceneReference::requireWgs84(Geodetic{position.longitude, position.latitude, 0.0});
            position.height = is3d(code)
                ? vertex.z
                : options.sourceHeight->ellipsoidal(vertex.z, position.longitude, position.latitude);
            ecef = SceneReference::geodeticToEcef(position);
        }
        const Vec3d enu = frame.ecefToEnu(ecef);
        if (!std::isfinite(enu.x) || !std::isfinite(enu.y) || !std::isfinite(enu.z))
            refuse("CityJSON ENU conversion overflow");
        result.positions.push_back(enu);
    }
    poll(options.cancel);
    return result;
}

CityJsonSceneCoordinates compoundCoordinates(const CityJsonDocument& document, std::int32_t vertical,
    const SceneReference& reference, const CityJsonCoordinateOptions& options)
{
    const std::int32_t horizontal = cityJsonEpsg(document);
    if (horizontal != etrs89Utm32 || vertical != dhhn92 || !options.etrs89VisualApproximation) {
        throw std::invalid_argument(QStringLiteral("CityGML compound CRS EPSG:%1 + EPSG:%2 requires a verified 3D "
                                                   "datum transformation. Horizontal-only and ellipsoidal-height "
                                                   "overrides are not allowed")
                                        .arg(horizontal)
                                        .arg(vertical)
                                        .toStdString());
    }
    if (options.sourceHeight)
        refuse("Compound CRS already defines DHHN92 height; an ellipsoidal override is not allowed");
    if (options.axisOrder != 1 && options.axisOrder != 2)
        refuse("Choose the source horizontal axis order explicitly");
    if (document.vertices.size() > options.maximumVertices)
        refuse("CityJSON coordinate vertex budget exceeded");

    CityJsonDocument geographic = document;
    geographic.vertices = cityGmlUtm32Height(document.vertices, options.axisOrder == 2, options.cancel);
    QJsonObject metadata = geographic.json.value(QLatin1String("metadata")).toObject();
    metadata.insert(QLatin1String("referenceSystem"),
        QStringLiteral("https://www.opengis.net/def/crs/EPSG/0/%1").arg(etrs89Geographic3d));
    metadata.remove(QLatin1String("cityGmlVerticalEpsg"));
    geographic.json.insert(QLatin1String("metadata"), metadata);

    CityJsonCoordinateOptions direct;
    direct.axisOrder = 1;
    direct.etrs89VisualApproximation = options.etrs89VisualApproximation;
    direct.maximumVertices = options.maximumVertices;
    direct.cancel = options.cancel;
    CityJsonSceneCoordinates result = directCoordinates(geographic, reference, direct);
    result.epsg = etrs89Utm32;
    result.note.prepend(QStringLiteral("DHHN92 to ETRS89 ellipsoidal height via GCG2011; "));
    return result;
}

} // namespace

std::int32_t cityJsonEpsg(const CityJsonDocument& document)
{
    const QJsonValue metadata = document.json.value(QLatin1String("metadata"));
    const QJsonValue system = metadata.toObject().value(QLatin1String("referenceSystem"));
    if (!metadata.isObject() || !system.isString())
        refuse("CityJSON metadata.referenceSystem is missing");
    // Anchored at both ends (\\z, so a trailing line break fails too); the
    // dots of the host are literal.
    static const QRegularExpression pattern(
        QStringLiteral("\\Ahttps?://www\\.opengis\\.net/def/crs/EPSG/0/([1-9][0-9]*)\\z"));
    const QRegularExpressionMatch match = pattern.match(system.toString());
    bool ok = false;
    const std::int32_t code = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    if (!ok)
        refuse("Expected an OGC EPSG CRS URL with version 0");
    return code;
}

CityJsonSceneCoordinates cityJsonSceneCoordinates(
    const CityJsonDocument& document, const SceneReference& reference, const CityJsonCoordinateOptions& options)
{
    poll(options.cancel);
    const std::int32_t vertical = verticalEpsg(document.json);
    if (vertical > 0)
        return compoundCoordinates(document, vertical, reference, options);
    return directCoordinates(document, reference, options);
}

} // namespace Vantrel3D
