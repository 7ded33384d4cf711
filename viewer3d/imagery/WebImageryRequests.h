#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>

// Helpers shared by the web imagery sources. Internal.
namespace Vantrel3D::WebImagery {

inline constexpr double webMercatorWorld = 40075016.68557849;
inline constexpr double webMercatorHalfWorld = 20037508.342789244;
inline constexpr qsizetype maxSettingText = 8192;
inline constexpr qint64 tileByteLimit = 8388608;
inline constexpr qint64 capabilitiesByteLimit = 2097152;
inline constexpr int capabilitiesTimeoutMs = 15000;

// A text setting of a JSON record: a string of at most 8192 characters, else
// "Invalid <kind> source text".
QString readSettingText(const QJsonObject& object, const QString& key, const QString& kind);
// The "offline" boolean of a JSON record, else "Invalid <kind> offline setting".
bool readOfflineSetting(const QJsonObject& object, const QString& kind);

// Whether a query item of the URL is named, in upper case, like one of `names`.
bool hasConflictingQueryItem(const QUrl& url, const QStringList& names);

// The URL with `items` appended after its own query items.
QUrl withQueryItems(QUrl url, const QList<QPair<QString, QString>>& items);

// Decodes a tile body that must be a 256 x 256 PNG (checked before decoding) into
// Format_RGBA8888; `kind` is "WMS" or "WMTS" in the messages.
QImage decodeTilePng(const QByteArray& body, const std::atomic<bool>& cancel, const QString& formatMessage,
                     const QString& kind);

} // namespace Vantrel3D::WebImagery
