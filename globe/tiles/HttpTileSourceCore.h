#pragma once

// The one implementation behind both generations of the HTTP tile source.
// The runtime's Vantrel3D::GlobeRuntime::HttpTileSource and the prototype's
// unnamespaced HttpTileSource differ only in what HttpTileSourcePolicy holds
// (log destination, User-Agent, whether 401/403 get their own text) and in
// the prototype having no LERC switch. Internal to the library; owner thread
// only.

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/TileKey.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QNetworkReply;

namespace Vantrel3D::GlobeRuntime {

struct HttpTileSourcePolicy {
    QByteArray userAgent;
    bool distinguishAccessDenied = false; // 401/403 get the access-denied text
    void (*log)(const QString& line) = nullptr;
};

class HttpTileSourceCore {
public:
    // Replies are connected with `owner` as their context; `tileReady` emits
    // the owner's signal.
    HttpTileSourceCore(QObject* owner, HttpTileSourcePolicy policy, std::function<void()> tileReady);
    ~HttpTileSourceCore();
    HttpTileSourceCore(const HttpTileSourceCore&) = delete;
    HttpTileSourceCore& operator=(const HttpTileSourceCore&) = delete;

    void start(const QString& urlTemplate, const QString& cacheName, const QString& sourceName, bool offline,
        const QString& cacheDirectory, bool validateTiles);
    void setUrl(const QString& urlTemplate);
    void setLercElevation(bool on) { lercElevation = on; }
    void request(const TileKey& key);
    void forget(const TileKey& key);
    std::vector<DecodedTile> drainReady();
    void stop();

    QString error() const { return lastError; }
    int requestedCount() const { return int(requested.size()); }
    int inflightCount() const { return int(inflight.size()); }
    int doneCount() const { return doneTiles; }
    int failedCount() const { return failedTiles; }
    qint64 oldestInflightMs() const;

    const QNetworkAccessManager& networkAccess() const { return manager; }

private:
    void onFinished(TileKey key, QNetworkReply* reply);
    void dropReply(QNetworkReply* reply);
    void log(const QString& line) const;

    QObject* owner;
    HttpTileSourcePolicy policy;
    std::function<void()> tileReady;

    QNetworkAccessManager manager;
    QString urlTemplate;
    QString lastError;
    bool offline = false;
    bool validateTiles = false;
    bool lercElevation = false;
    QString sourceName;
    std::unordered_map<TileKey, QNetworkReply*> inflight;
    std::unordered_map<TileKey, qint64> requestStartMs;
    std::unordered_set<TileKey> requested;
    std::vector<DecodedTile> ready;
    qint32 doneTiles = 0;
    qint32 failedTiles = 0;
};

// The request URL of a key: with "{z}" in the template, "{z}", "{x}" and "{y}"
// are replaced in that order; without it the template's %1, %2 and %3 take z,
// x and y. Parsed in tolerant mode.
QUrl expandTileUrl(const QString& urlTemplate, const TileKey& key);

} // namespace Vantrel3D::GlobeRuntime
