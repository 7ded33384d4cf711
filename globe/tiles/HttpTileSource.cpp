#include "globe/tiles/HttpTileSource.h"

#include "globe/tiles/RuntimeLog.h"
#include "globe/tiles/HttpTileSourceCore.h"
#include "globe/tiles/PrototypeLog.h"

namespace Vantrel3D::GlobeRuntime {

namespace {

HttpTileSourcePolicy runtimePolicy()
{
    HttpTileSourcePolicy policy;
    policy.userAgent = QByteArrayLiteral("Vantrel.Globe.Prototype/1.0 (Vantrel globe runtime tile source)");
    policy.distinguishAccessDenied = true;
    policy.log = &runtimeLog;
    return policy;
}

} // namespace

HttpTileSource::HttpTileSource(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<HttpTileSourceCore>(this, runtimePolicy(), [this] { emit tileReady(); }))
{
}

// The core cuts its replies off from this object before the manager goes.
HttpTileSource::~HttpTileSource()
{
    d.reset();
}

void HttpTileSource::start(const QString& urlTemplate, const QString& cacheName, const QString& sourceName,
    bool offline, const QString& cacheDirectory, bool validateTiles)
{
    d->start(urlTemplate, cacheName, sourceName, offline, cacheDirectory, validateTiles);
}

void HttpTileSource::setUrl(const QString& urlTemplate) { d->setUrl(urlTemplate); }
void HttpTileSource::setLercElevation(bool on) { d->setLercElevation(on); }
void HttpTileSource::request(const TileKey& key, const LonLatRect&) { d->request(key); }
void HttpTileSource::forget(const TileKey& key) { d->forget(key); }
std::vector<DecodedTile> HttpTileSource::drainReady() { return d->drainReady(); }
void HttpTileSource::stop() { d->stop(); }
QString HttpTileSource::error() const { return d->error(); }
int HttpTileSource::requestedCount() const { return d->requestedCount(); }
int HttpTileSource::inflightCount() const { return d->inflightCount(); }
int HttpTileSource::doneCount() const { return d->doneCount(); }
int HttpTileSource::failedCount() const { return d->failedCount(); }
qint64 HttpTileSource::oldestInflightMs() const { return d->oldestInflightMs(); }
const QNetworkAccessManager& HttpTileSource::networkAccess() const { return d->networkAccess(); }

} // namespace Vantrel3D::GlobeRuntime

namespace {

using Vantrel3D::GlobeRuntime::HttpTileSourceCore;
using Vantrel3D::GlobeRuntime::HttpTileSourcePolicy;

void logToPrototypeFile(const QString& line)
{
    prototypeLog(prototypeLogFile(), line);
}

HttpTileSourcePolicy prototypePolicy()
{
    HttpTileSourcePolicy policy;
    policy.userAgent = QByteArrayLiteral("GlobeHttp/1.0 (Vantrel prototype globe)");
    policy.distinguishAccessDenied = false;
    policy.log = &logToPrototypeFile;
    return policy;
}

Vantrel3D::GlobeRuntime::TileKey runtimeKey(const TileKey& key)
{
    return {key.z, key.x, key.y};
}

} // namespace

HttpTileSource::HttpTileSource(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<HttpTileSourceCore>(this, prototypePolicy(), [this] { emit tileReady(); }))
{
}

HttpTileSource::~HttpTileSource()
{
    d.reset();
}

void HttpTileSource::start(const QString& urlTemplate, const QString& cacheName, const QString& sourceName,
    bool offline, const QString& cacheDirectory, bool validateTiles)
{
    d->start(urlTemplate, cacheName, sourceName, offline, cacheDirectory, validateTiles);
}

void HttpTileSource::setUrl(const QString& urlTemplate) { d->setUrl(urlTemplate); }
void HttpTileSource::request(const TileKey& key, const LonLatRect&) { d->request(runtimeKey(key)); }
void HttpTileSource::forget(const TileKey& key) { d->forget(runtimeKey(key)); }

std::vector<DecodedTile> HttpTileSource::drainReady()
{
    std::vector<Vantrel3D::GlobeRuntime::DecodedTile> drained = d->drainReady();
    std::vector<DecodedTile> tiles;
    tiles.reserve(drained.size());
    for (auto& tile : drained)
        tiles.push_back({{tile.key.z, tile.key.x, tile.key.y}, std::move(tile.bytes)});
    return tiles;
}

void HttpTileSource::stop() { d->stop(); }
QString HttpTileSource::error() const { return d->error(); }
int HttpTileSource::requestedCount() const { return d->requestedCount(); }
int HttpTileSource::inflightCount() const { return d->inflightCount(); }
int HttpTileSource::doneCount() const { return d->doneCount(); }
int HttpTileSource::failedCount() const { return d->failedCount(); }
qint64 HttpTileSource::oldestInflightMs() const { return d->oldestInflightMs(); }
const QNetworkAccessManager& HttpTileSource::networkAccess() const { return d->networkAccess(); }
