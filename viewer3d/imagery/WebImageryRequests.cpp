#include "viewer3d/imagery/WebImageryRequests.h"

#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrlQuery>

namespace Vantrel3D::WebImagery {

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
    for (const auto& item : items)
        query.addQueryItem(item.first, item.second);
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
