#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/CachedTileResponse.h"
#include "viewer3d/tiles/PersistentTileCache.h"
#include "viewer3d/tiles/TileMatrix.h"
#include "viewer3d/tiles/Tileset.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <optional>

namespace Vantrel3D {

// Blocking HTTP(S) fetcher bounded in time, bytes and retries; every download
// is staged in a private folder and kept in the persistent tile cache. Offline
// objects serve only the persistent cache. One object serves one thread at a
// time; the waits are nested event loops on the calling thread.
class VANTREL_VIEWER3D_EXPORT NetworkTiles {
public:
    struct File {
        QString path;
        QUrl finalUrl;
        // The staged bytes when this call has just downloaded or read them; none
        // when the file was staged earlier.
        std::optional<QByteArray> bytes;
    };

    explicit NetworkTiles(int timeoutMs = 30000, bool offline = false, QString cacheRoot = {}, QByteArray accept = {},
                          QString cacheKey = {});
    NetworkTiles(NetworkTiles&&) noexcept;
    NetworkTiles& operator=(NetworkTiles&&) noexcept;
    NetworkTiles(const NetworkTiles&) = delete;
    NetworkTiles& operator=(const NetworkTiles&) = delete;
    ~NetworkTiles();

    QByteArray resource(const QUrl& url, const std::atomic<bool>& cancel, qint64 limit);
    CachedTileResponse response(const QUrl& url, const std::atomic<bool>& cancel, qint64 limit);
    // A remote tileset with every external manifest grafted in; model
    // contents are classified, not downloaded.
    Tileset index(const QUrl& url, const std::atomic<bool>& cancel);
    // A remote glTF or GLB staged with its external resources; returns a
    // local model path whose references resolve inside the staging folder.
    QString model(const QUrl& url, const std::atomic<bool>& cancel);

    static bool isHttp(const QString& text);
    static void validate(const QUrl& url);

private:
    struct IndexRun;
    std::size_t expand(IndexRun& run, const QUrl& manifestUrl, std::int32_t parentTile, const TileMatrix& parentWorld,
                       int depth, const std::atomic<bool>& cancel);
    File fetch(QUrl url, const std::atomic<bool>& cancel, qint64 limit);
    File fetchOffline(const QUrl& url, const QString& key, const std::atomic<bool>& cancel, qint64 limit);
    File fetchOnline(const QUrl& url, const QString& key, const std::atomic<bool>& cancel, qint64 limit);
    File stage(const QString& key, const QByteArray& body, const QUrl& finalUrl);

    QTemporaryDir staging;
    QMap<QString, File> resources;
    QMap<QString, QString> models;
    qint64 stagedBytes = 0;
    int timeoutMs = 30000;
    bool offline = false;
    QByteArray accept;
    PersistentTileCache cache;
};

VANTREL_VIEWER3D_EXPORT bool isHttpSource(const QString& text);
VANTREL_VIEWER3D_EXPORT void validateHttpSource(const QUrl& url);

} // namespace Vantrel3D
