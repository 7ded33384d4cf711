#include "viewer3d/imagery/XyzImagery.h"

#include "viewer3d/imagery/WebImageryRequests.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QUrl>

#include <cmath>

namespace Vantrel3D {

XyzImagery XyzImagery::fromJson(QJsonValue value)
{
    require(value.isObject(), QStringLiteral("Invalid XYZ source record"));
    const QJsonObject object = value.toObject();
    for (const QString& key : {QStringLiteral("template"), QStringLiteral("attribution"), QStringLiteral("usageTerms")})
        require(object.value(key).isString(), QStringLiteral("Invalid XYZ text"));
    const QJsonValue zoom = object.value(QStringLiteral("maxZoom"));
    const double maxZoom = zoom.isDouble() ? zoom.toDouble() : -1.0;
    const QJsonValue crs = object.value(QStringLiteral("crs"));
    const QJsonValue offline = object.value(QStringLiteral("offline"));
    require(crs.isString() && crs.toString() == QStringLiteral("EPSG:3857") && offline.isBool() && maxZoom >= 0.0
                && maxZoom <= 24.0 && std::floor(maxZoom) == maxZoom,
            QStringLiteral("Invalid XYZ CRS, zoom or offline flag"));

    XyzImagery source;
    source.urlTemplate = object.value(QStringLiteral("template")).toString();
    source.attribution = object.value(QStringLiteral("attribution")).toString();
    source.usageTerms = object.value(QStringLiteral("usageTerms")).toString();
    source.offline = offline.toBool();
    source.maxZoom = int(maxZoom);
    source.validate();
    return source;
}

QJsonObject XyzImagery::json() const
{
    validate();
    return QJsonObject{
        {QStringLiteral("template"), urlTemplate},
        {QStringLiteral("crs"), QStringLiteral("EPSG:3857")},
        {QStringLiteral("maxZoom"), maxZoom},
        {QStringLiteral("offline"), offline},
        {QStringLiteral("attribution"), attribution},
        {QStringLiteral("usageTerms"), usageTerms},
    };
}

void XyzImagery::validate() const
{
    using WebImagery::maxSettingText;
    // A negative zoom would be written out and then refused on reading.
    require(urlTemplate.size() <= maxSettingText && attribution.size() <= maxSettingText
                && usageTerms.size() <= maxSettingText && maxZoom >= 0 && maxZoom <= 24,
            QStringLiteral("Invalid XYZ source limits"));
    QString working = urlTemplate;
    for (const QString& placeholder : {QStringLiteral("{z}"), QStringLiteral("{x}"), QStringLiteral("{y}")}) {
        require(working.contains(placeholder), QStringLiteral("XYZ URL requires {z}, {x} and {y}"));
        working.replace(placeholder, QStringLiteral("0"));
    }
    require(!working.contains(u'{') && !working.contains(u'}'), QStringLiteral("Unsupported XYZ template variable"));
    validateHttpSource(QUrl(working, QUrl::TolerantMode));
}

} // namespace Vantrel3D
