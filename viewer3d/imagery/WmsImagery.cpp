#include "viewer3d/imagery/WmsImagery.h"

#include "viewer3d/imagery/WebImageryRequests.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/PersistentTileCache.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QStringList>

#include <cmath>

namespace Vantrel3D {

using namespace WebImagery;

namespace {

const QStringList& getMapNames()
{
    static const QStringList names{
        QStringLiteral("SERVICE"), QStringLiteral("VERSION"), QStringLiteral("REQUEST"), QStringLiteral("LAYERS"),
        QStringLiteral("STYLES"),  QStringLiteral("CRS"),     QStringLiteral("SRS"),     QStringLiteral("BBOX"),
        QStringLiteral("WIDTH"),   QStringLiteral("HEIGHT"),  QStringLiteral("FORMAT"),  QStringLiteral("TRANSPARENT"),
        QStringLiteral("EXCEPTIONS")};
    return names;
}

QString coordinate(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

WmsImagery WmsImagery::fromJson(const QJsonValue& value)
{
    require(value.isObject(), QStringLiteral("Invalid WMS source record"));
    const QJsonObject object = value.toObject();
    const QString kind = QStringLiteral("WMS");
    WmsImagery source;
    source.endpoint = QUrl(readSettingText(object, QStringLiteral("endpoint"), kind), QUrl::TolerantMode);
    source.layer = readSettingText(object, QStringLiteral("layer"), kind);
    source.style = readSettingText(object, QStringLiteral("style"), kind);
    source.crs = readSettingText(object, QStringLiteral("crs"), kind);
    source.attribution = readSettingText(object, QStringLiteral("attribution"), kind);
    source.usageTerms = readSettingText(object, QStringLiteral("usageTerms"), kind);
    source.offline = readOfflineSetting(object, kind);
    (void)source.request(0, 0, 0);
    return source;
}

QJsonObject WmsImagery::json() const
{
    (void)request(0, 0, 0);
    return QJsonObject{
        {QStringLiteral("endpoint"), QString::fromUtf8(endpoint.toEncoded(QUrl::FullyEncoded))},
        {QStringLiteral("layer"), layer},
        {QStringLiteral("style"), style},
        {QStringLiteral("crs"), crs},
        {QStringLiteral("offline"), offline},
        {QStringLiteral("attribution"), attribution},
        {QStringLiteral("usageTerms"), usageTerms},
    };
}

QUrl WmsImagery::request(int z, int x, int y) const
{
    require(acceptableHttpUrl(endpoint), QStringLiteral("Expected HTTP(S) WMS endpoint without user info or fragment"));
    require(crs == QStringLiteral("EPSG:3857"), QStringLiteral("WMS imagery currently requires EPSG:3857"));
    require(!layer.trimmed().isEmpty() && !layer.contains(u',') && !style.contains(u','),
            QStringLiteral("WMS requires one layer and at most one style"));
    require(z >= 0 && z <= 24, QStringLiteral("WMS zoom must be between 0 and 24"));
    const int size = 1 << z;
    require(x >= 0 && x < size && y >= 0 && y < size, QStringLiteral("WMS tile is outside its matrix"));
    require(!hasConflictingQueryItem(endpoint, getMapNames()),
            QStringLiteral("WMS endpoint contains a conflicting GetMap parameter"));

    const double span = webMercatorWorld / double(size);
    const double h = webMercatorHalfWorld;
    const QString bbox = QStringList{coordinate(x * span - h), coordinate(h - (y + 1) * span),
                                     coordinate((x + 1) * span - h), coordinate(h - y * span)}
                             .join(u',');
    return withQueryItems(endpoint, {
                                        {QStringLiteral("SERVICE"), QStringLiteral("WMS")},
                                        {QStringLiteral("VERSION"), QStringLiteral("1.3.0")},
                                        {QStringLiteral("REQUEST"), QStringLiteral("GetMap")},
                                        {QStringLiteral("LAYERS"), layer},
                                        {QStringLiteral("STYLES"), style},
                                        {QStringLiteral("CRS"), crs},
                                        {QStringLiteral("BBOX"), bbox},
                                        {QStringLiteral("WIDTH"), QStringLiteral("256")},
                                        {QStringLiteral("HEIGHT"), QStringLiteral("256")},
                                        {QStringLiteral("FORMAT"), QStringLiteral("image/png")},
                                        {QStringLiteral("TRANSPARENT"), QStringLiteral("TRUE")},
                                        {QStringLiteral("EXCEPTIONS"), QStringLiteral("XML")},
                                    });
}

QImage WmsImagery::load(NetworkTiles& tiles, int z, int x, int y, const std::atomic<bool>& cancel) const
{
    const QByteArray body = tiles.resource(request(z, x, y), cancel, tileByteLimit);
    return decodeTilePng(body, cancel,
                         QStringLiteral("WMS response must be a 256x256 PNG; check layer, CRS and service exceptions"),
                         QStringLiteral("WMS"));
}

} // namespace Vantrel3D
