#include "viewer3d/imagery/WmtsImagery.h"

#include "viewer3d/imagery/WebImageryRequests.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/PersistentTileCache.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <cmath>

namespace Vantrel3D {

using namespace WebImagery;

namespace {

const QStringList& getTileNames()
{
    static const QStringList names{QStringLiteral("SERVICE"),       QStringLiteral("VERSION"),
                                   QStringLiteral("REQUEST"),       QStringLiteral("LAYER"),
                                   QStringLiteral("STYLE"),         QStringLiteral("FORMAT"),
                                   QStringLiteral("TILEMATRIXSET"), QStringLiteral("TILEMATRIX"),
                                   QStringLiteral("TILEROW"),       QStringLiteral("TILECOL")};
    return names;
}

void requireNoConflict(const QUrl& endpoint)
{
    require(!hasConflictingQueryItem(endpoint, getTileNames()),
            QStringLiteral("WMTS endpoint contains conflicting parameters"));
}

void validateMatrix(int z, const WmtsTileMatrix& m)
{
    require(z >= 0 && z <= 24, QStringLiteral("WMTS zoom out of range"));
    const int size = 1 << z;
    require(m.matrixWidth == size && m.matrixHeight == size && m.tileWidth == 256 && m.tileHeight == 256,
            QStringLiteral("WMTS matrix is not a 256px global Web Mercator grid"));
    const double resolution = webMercatorWorld / (double(size) * 256.0);
    require(std::isfinite(m.scaleDenominator)
                && std::abs(m.scaleDenominator * 0.00028 - resolution) <= resolution * 1e-9,
            QStringLiteral("WMTS scale does not match its zoom"));
    require(std::isfinite(m.topLeftX) && std::isfinite(m.topLeftY)
                && std::abs(m.topLeftX + webMercatorHalfWorld) <= 0.0001
                && std::abs(m.topLeftY - webMercatorHalfWorld) <= 0.0001,
            QStringLiteral("WMTS top-left origin does not match Web Mercator"));
    require(m.minTileRow >= 0 && m.minTileCol >= 0 && m.maxTileRow >= m.minTileRow && m.maxTileCol >= m.minTileCol
                && m.maxTileRow < size && m.maxTileCol < size,
            QStringLiteral("WMTS matrix limits are invalid"));
}

} // namespace

WmtsImagery WmtsImagery::fromJson(const QJsonValue& value)
{
    require(value.isObject(), QStringLiteral("Invalid WMTS source record"));
    const QJsonObject object = value.toObject();
    const QString kind = QStringLiteral("WMTS");
    WmtsImagery source;
    source.endpoint = QUrl(readSettingText(object, QStringLiteral("endpoint"), kind), QUrl::TolerantMode);
    source.layer = readSettingText(object, QStringLiteral("layer"), kind);
    source.style = readSettingText(object, QStringLiteral("style"), kind);
    source.matrixSet = readSettingText(object, QStringLiteral("matrixSet"), kind);
    source.attribution = readSettingText(object, QStringLiteral("attribution"), kind);
    source.usageTerms = readSettingText(object, QStringLiteral("usageTerms"), kind);
    source.offline = readOfflineSetting(object, kind);
    source.validateConfig();
    return source;
}

QJsonObject WmtsImagery::json() const
{
    validateConfig();
    return QJsonObject{
        {QStringLiteral("endpoint"), QString::fromUtf8(endpoint.toEncoded(QUrl::FullyEncoded))},
        {QStringLiteral("layer"), layer},
        {QStringLiteral("style"), style},
        {QStringLiteral("matrixSet"), matrixSet},
        {QStringLiteral("offline"), offline},
        {QStringLiteral("attribution"), attribution},
        {QStringLiteral("usageTerms"), usageTerms},
    };
}

void WmtsImagery::validateConfig() const
{
    require(acceptableHttpUrl(endpoint), QStringLiteral("Expected HTTP(S) WMTS endpoint without user info or fragment"));
    require(!layer.isEmpty() && !style.isEmpty() && !matrixSet.isEmpty(),
            QStringLiteral("WMTS layer, style and matrix set are required"));
    requireNoConflict(endpoint);
}

void WmtsImagery::validate() const
{
    validateConfig();
    require(crs == QStringLiteral("EPSG:3857") || crs == QStringLiteral("urn:ogc:def:crs:EPSG::3857")
                || crs == QStringLiteral("http://www.opengis.net/def/crs/EPSG/0/3857"),
            QStringLiteral("WMTS requires EPSG:3857"));
    require(!matrices.isEmpty() && matrices.size() <= 25, QStringLiteral("WMTS matrix count must be 1..25"));
    QSet<QString> identifiers;
    for (auto it = matrices.constBegin(); it != matrices.constEnd(); ++it) {
        require(it.key() >= 0 && it.key() <= 24, QStringLiteral("WMTS zoom out of range"));
        require(!it->identifier.isEmpty() && !identifiers.contains(it->identifier),
                QStringLiteral("Missing or duplicate WMTS matrix identifier"));
        identifiers.insert(it->identifier);
        validateMatrix(it.key(), *it);
    }
    requireNoConflict(endpoint);
}

QUrl WmtsImagery::request(int z, int x, int y) const
{
    validate();
    const auto found = matrices.constFind(z);
    require(found != matrices.constEnd(), QStringLiteral("WMTS source has no matrix at this zoom"));
    require(x >= found->minTileCol && x <= found->maxTileCol && y >= found->minTileRow && y <= found->maxTileRow,
            QStringLiteral("WMTS tile is outside advertised matrix limits"));
    return withQueryItems(endpoint, {
                                        {QStringLiteral("SERVICE"), QStringLiteral("WMTS")},
                                        {QStringLiteral("VERSION"), QStringLiteral("1.0.0")},
                                        {QStringLiteral("REQUEST"), QStringLiteral("GetTile")},
                                        {QStringLiteral("LAYER"), layer},
                                        {QStringLiteral("STYLE"), style},
                                        {QStringLiteral("FORMAT"), QStringLiteral("image/png")},
                                        {QStringLiteral("TILEMATRIXSET"), matrixSet},
                                        {QStringLiteral("TILEMATRIX"), found->identifier},
                                        {QStringLiteral("TILEROW"), QString::number(y)},
                                        {QStringLiteral("TILECOL"), QString::number(x)},
                                    });
}

QImage WmtsImagery::load(NetworkTiles& tiles, int z, int x, int y, const std::atomic<bool>& cancel) const
{
    const QByteArray body = tiles.resource(request(z, x, y), cancel, tileByteLimit);
    return decodeTilePng(body, cancel, QStringLiteral("WMTS response must be a 256x256 PNG"), QStringLiteral("WMTS"));
}

QUrl wmtsCapabilitiesUrl(const WmtsImagery& source)
{
    validateHttpSource(source.endpoint);
    requireNoConflict(source.endpoint);
    return withQueryItems(source.endpoint, {
                                               {QStringLiteral("SERVICE"), QStringLiteral("WMTS")},
                                               {QStringLiteral("VERSION"), QStringLiteral("1.0.0")},
                                               {QStringLiteral("REQUEST"), QStringLiteral("GetCapabilities")},
                                           });
}

} // namespace Vantrel3D
