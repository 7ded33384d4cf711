#include "viewer3d/tiles/QuantizedTerrainSettings.h"

#include "viewer3d/tiles/NetworkTiles.h"

#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr int kTextLimit = 8192;

} // namespace

QuantizedTerrainSettings QuantizedTerrainSettings::fromJson(QJsonValue value)
{
    if (!value.isObject())
        throw std::runtime_error("Invalid terrain source record");
    const QJsonObject object = value.toObject();
    for (const char* key : {"endpoint", "attribution", "usageTerms", "heightDatum", "heightUnit"}) {
        if (!object.value(QLatin1String(key)).isString())
            throw std::runtime_error("Missing terrain source field");
    }
    if (!object.value(QLatin1String("offline")).isBool() ||
        object.value(QLatin1String("heightUnit")).toString() != QLatin1String("m"))
        throw std::runtime_error("Invalid terrain offline flag or height unit");

    QuantizedTerrainSettings settings;
    settings.endpoint = QUrl(object.value(QLatin1String("endpoint")).toString(), QUrl::TolerantMode);
    settings.offline = object.value(QLatin1String("offline")).toBool();
    settings.attribution = object.value(QLatin1String("attribution")).toString();
    settings.usageTerms = object.value(QLatin1String("usageTerms")).toString();
    settings.heightDatum = object.value(QLatin1String("heightDatum")).toString();
    settings.validate();
    return settings;
}

QJsonObject QuantizedTerrainSettings::json() const
{
    validate();
    QJsonObject object;
    object.insert(QStringLiteral("endpoint"), endpoint.toString());
    object.insert(QStringLiteral("offline"), offline);
    object.insert(QStringLiteral("attribution"), attribution);
    object.insert(QStringLiteral("usageTerms"), usageTerms);
    object.insert(QStringLiteral("heightDatum"), heightDatum);
    object.insert(QStringLiteral("heightUnit"), QStringLiteral("m"));
    return object;
}

void QuantizedTerrainSettings::validate() const
{
    NetworkTiles::validate(endpoint);
    if (endpoint.toString().size() > kTextLimit || attribution.size() > kTextLimit || usageTerms.size() > kTextLimit)
        throw std::runtime_error("Terrain source text exceeds supported length");
    if (heightDatum != QLatin1String("ellipsoidal"))
        throw std::runtime_error("Globe terrain currently requires explicit ellipsoidal heights in metres");
}

} // namespace Vantrel3D
