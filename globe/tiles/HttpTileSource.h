#pragma once

// XYZ tile sources of the globe: tiles fetched through Qt's network access
// manager and an HTTP disk cache, decoded into 256 x 256 RGBA8888 tiles (or
// Terrarium heights, optionally from LERC blobs), queued and signalled. The
// runtime's source and the prototype window's unnamespaced twin share one
// implementation. Owner (GUI) thread only; failures never throw and never
// signal: they show in failedCount(), error() and the missing tile.

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/LonLatRect.h"
#include "globe/tiles/TileKey.h"
#include "vantrel.globe_export.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace Vantrel3D::GlobeRuntime {

class HttpTileSourceCore;

class VANTREL_GLOBE_EXPORT HttpTileSource : public QObject {
    Q_OBJECT
public:
    static constexpr int kTilePx = 256;

    explicit HttpTileSource(QObject* parent = nullptr);
    ~HttpTileSource() override;

    // Cache folder: cacheDirectory, or Qt's cache location + "/" + cacheName,
    // at most 1 GiB. Then setUrl(urlTemplate).
    void start(const QString& urlTemplate, const QString& cacheName, const QString& sourceName, bool offline,
        const QString& cacheDirectory, bool validateTiles);
    // Replaces the template; aborts and forgets every request, empties the
    // ready queue, zeroes the counters and clears the error.
    void setUrl(const QString& urlTemplate);
    // Responses finished after the call are LERC elevation blobs.
    void setLercElevation(bool on);
    // Fetches key once until forget(key), setUrl or start; rect is unused.
    void request(const TileKey& key, const LonLatRect& rect = {});
    void forget(const TileKey& key);
    std::vector<DecodedTile> drainReady();
    // Aborts every request in flight; queue, counters and error stay.
    void stop();

    QString error() const;
    int requestedCount() const;
    int inflightCount() const;
    int doneCount() const;
    int failedCount() const;
    qint64 oldestInflightMs() const;

    // The manager that owns the replies, for diagnostics.
    const QNetworkAccessManager& networkAccess() const;

signals:
    void tileReady();

private:
    std::unique_ptr<HttpTileSourceCore> d;
};

} // namespace Vantrel3D::GlobeRuntime

// The prototype window's generation: no LERC switch, log lines to
// prototypeLogFile(), HTTP 401 and 403 reported as any other failure.
class VANTREL_GLOBE_EXPORT HttpTileSource : public QObject {
    Q_OBJECT
public:
    static constexpr int kTilePx = 256;

    explicit HttpTileSource(QObject* parent = nullptr);
    ~HttpTileSource() override;

    void start(const QString& urlTemplate, const QString& cacheName, const QString& sourceName, bool offline,
        const QString& cacheDirectory, bool validateTiles);
    void setUrl(const QString& urlTemplate);
    void request(const TileKey& key, const LonLatRect& rect = {});
    void forget(const TileKey& key);
    std::vector<DecodedTile> drainReady();
    void stop();

    QString error() const;
    int requestedCount() const;
    int inflightCount() const;
    int doneCount() const;
    int failedCount() const;
    qint64 oldestInflightMs() const;

    const QNetworkAccessManager& networkAccess() const;

signals:
    void tileReady();

private:
    std::unique_ptr<Vantrel3D::GlobeRuntime::HttpTileSourceCore> d;
};
