#include "viewer3d/imagery/WebImageryRequests.h"

#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrlQuery>

namespace Vantrel3D::WebImagery {

QString readSettingText(const QJsonObject& object, const QString& key, const QString& kind)
{
    const QJsonValue value = object.value(key);
    require(value.isString() && value.toString().size() <= maxSettingText,
            QStringLiteral("Invalid %1 source text").arg(kind));
    return value.toString();
}

bool readOfflineSetting(const QJsonObject& object, const QString& kind)
{
    const QJsonValue value = object.value(QStringLiteral("offline"));
    require(value.isBool(), QStringLiteral("Invalid %1 offline setting").arg(kind));
    return value.toBool();
}

bool hasConflictingQueryItem(const QUrl& url, const QStringList& names)
{
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& item : items) {
        if (names.contains(item.first.toUpper()))
            return true;
    }
    return false;
}

QUrl withQueryItems(QUrl url, const QList<QPair<QString, QString>>& items)
{
    QUrlQuery query(url);
    // A null value would drop the "=" of an empty item such as STYLES.
    for (const auto& item : items)
        query.addQueryItem(item.first, item.second.isNull() ? QStringLiteral("") : item.second);
    url.setQuery(query);
    return url;
}

QImage decodeTilePng(const QByteArray& body, const std::atomic<bool>& cancel, const QString& formatMessage,
                     const QString& kind)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    require(reader.format() == "png" && reader.size() == QSize(256, 256), formatMessage);
    const QImage image = reader.read();
    require(!image.isNull(), kind + QStringLiteral(" PNG decoding failed"));
    require(!cancel.load(), kind + QStringLiteral(" imagery cancelled"));
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace Vantrel3D::WebImagery
