#pragma once

#include "core/layers/layers/GisLayerProvider.h"
#include "formats/web/xyz/DiagnosticsSnapshot.h"
#include "vantrel.formats_export.h"

#include <QByteArray>
#include <QImage>
#include <QSharedPointer>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QThreadPool;

namespace Vantrel::Formats::Raster::Xyz {

struct XyzTileProviderState;
struct XyzTileProviderTestAccess;

// Data source of every web tile layer: one tile service (URL template, tile
// size, caches) on the Web Mercator XYZ grid. Copies share one state record,
// so a copy sees the other's tiles, settings, epoch and counters.
//
// Threads: the tile operations may run on any thread at once. The setters
// belong to the owner's thread; urlTemplate() hands out a reference meant for
// that thread only, everything read elsewhere is copied under the mutex.
class VANTREL_FORMATS_EXPORT XyzTileProvider : public Vantrel::Core::Layers::Providers::GisLayerProvider {
public:
    XyzTileProvider();
    explicit XyzTileProvider(QString urlTemplate);
    XyzTileProvider(const XyzTileProvider& other);
    XyzTileProvider& operator=(const XyzTileProvider& other);
    ~XyzTileProvider() override;

    Vantrel::Core::Layers::Providers::GisLayerProviderType providerType() override;
    QString providerName() override;
    QString source() override;
    bool isOpen() const override;

    // Settings.
    const QString& urlTemplate() const;
    void setUrlTemplate(const QString& urlTemplate);
    int tileSize() const;
    void setTileSize(int tileSize);
    QString attribution() const;
    void setAttribution(const QString& attribution);
    QString configuredCacheDirectory() const;
    void setCacheDirectory(const QString& directory);
    QString cacheDirectory() const;
    bool localCacheEnabled() const;
    void setLocalCacheEnabled(bool enabled);
    QString defaultCacheFolderName() const;
    void setDefaultCacheFolderName(const QString& name);
    Vantrel::Formats::Common::DiagnosticsSnapshot diagnosticsSnapshot() const;

    // Tiles.
    QString tileUrl(int z, int x, int y) const;
    QImage readMemoryTile(int z, int x, int y) const;
    QImage readCachedTile(int z, int x, int y) const;
    // Background download on the process-wide pool; onReady runs on a pool
    // thread once the tile is in the memory cache and the epoch still holds.
    bool requestTile(int z, int x, int y, std::function<void()> onReady, int priority, quint64 epoch) const;
    quint64 beginRequestEpoch() const;
    quint64 currentRequestEpoch() const;
    // Blocking fetch on the calling thread (runs a nested event loop).
    QImage readTile(int z, int x, int y) const;
    static void waitForTileDownloads();

private:
    friend struct XyzTileProviderTestAccess;
    class DownloadTask;

    QString templateCopy() const;
    bool refusesTile(int z, int x, int y) const;
    QString cacheKeyFor(int z, int x, int y) const;

    static QString quadKeyForTile(int z, int x, int y);
    static QString subdomainForTile(int z, int x, int y);
    static QString cacheKey(const QString& urlTemplate, int tileSize, int z, int x, int y);
    static QString providerCacheId(const QString& urlTemplate);
    static QString sanitizeCacheFolderName(QString name);
    static QImage loadTileFromDisk(const QString& path, qint64* readMs, qint64* decodeMs);
    static bool saveTileToDisk(const QString& path, const QByteArray& bytes);
    QString tileCachePath(int z, int x, int y) const;
    QString defaultCacheDirectory() const;

    static QByteArray downloadTileBytes(const QString& url, qint64* elapsedMs);
    static QThreadPool& tileDownloadPool();
    static QNetworkAccessManager& tileNetworkManager();
    static void recordNetworkQueueDepth(const QSharedPointer<XyzTileProviderState>& state);
    // Fetch time-out in milliseconds (10000); tests shorten it.
    static int fetchTimeoutMs();
    static void setFetchTimeoutMs(int milliseconds);

    QSharedPointer<XyzTileProviderState> state;
};

} // namespace Vantrel::Formats::Raster::Xyz
