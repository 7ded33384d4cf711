#include "globe/tiles/HttpTileSourceCore.h"

#include "formats/web/common/UrlRedaction.h"
#include "globe/tiles/LercElevation.h"
#include "globe/tiles/Terrarium.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr qint64 kMaxTileBody = 8388608;     // 8 MiB
constexpr qint64 kMaxCacheBytes = 1073741824; // 1 GiB per cache folder
constexpr int kTransferTimeoutMs = 15000;
// Set on a reply that its overall deadline aborted, so the failure says so.
constexpr char kDeadlineProperty[] = "vantrelTileDeadlinePassed";

using Vantrel::Formats::Web::redactedUrl;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString num(qint64 value)
{
    return QString::number(value);
}

} // namespace

QUrl expandTileUrl(const QString& urlTemplate, const TileKey& key)
{
    QString url = urlTemplate;
    if (url.contains(QLatin1String("{z}"))) {
        url.replace(QStringLiteral("{z}"), num(key.z));
        url.replace(QStringLiteral("{x}"), num(key.x));
        url.replace(QStringLiteral("{y}"), num(key.y));
    } else {
        url = url.arg(key.z).arg(key.x).arg(key.y);
    }
    return QUrl(url, QUrl::TolerantMode);
}

HttpTileSourceCore::HttpTileSourceCore(QObject* owner, HttpTileSourcePolicy policy, std::function<void()> tileReady)
    : owner(owner)
    , policy(std::move(policy))
    , tileReady(std::move(tileReady))
{
}

HttpTileSourceCore::~HttpTileSourceCore()
{
    // Replies still on the wire die with the manager; cut them off from the
    // owner first so that nothing is delivered while it is destroyed.
    stop();
}

void HttpTileSourceCore::log(const QString& line) const
{
    if (policy.log)
        policy.log(line);
}

void HttpTileSourceCore::dropReply(QNetworkReply* reply)
{
    QObject::disconnect(reply, nullptr, owner, nullptr);
    reply->abort();
    reply->deleteLater();
}

void HttpTileSourceCore::start(const QString& urlTemplate, const QString& cacheName, const QString& sourceName,
    bool offline, const QString& cacheDirectory, bool validateTiles)
{
    this->sourceName = sourceName;
    this->offline = offline;
    this->validateTiles = validateTiles;

    // Replies of the previous configuration must not outlive the cache they
    // would write to.
    stop();

    const QString folder = cacheDirectory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/' + cacheName
        : cacheDirectory;
    auto* cache = new QNetworkDiskCache(&manager);
    QDir().mkpath(folder);
    cache->setCacheDirectory(folder);
    cache->setMaximumCacheSize(kMaxCacheBytes);
    manager.setCache(cache); // deletes the earlier cache

    log(QStringLiteral("[%1] start url=%2 cacheDir=%3").arg(sourceName, redactedUrl(urlTemplate), folder));
    setUrl(urlTemplate);
}

void HttpTileSourceCore::setUrl(const QString& newTemplate)
{
    urlTemplate = newTemplate;
    lastError.clear();
    for (const auto& [key, reply] : inflight)
        dropReply(reply);
    inflight.clear();
    requested.clear();
    requestStartMs.clear();
    ready.clear();
    doneTiles = 0;
    failedTiles = 0;
}

void HttpTileSourceCore::request(const TileKey& key)
{
    if (requested.count(key) != 0)
        return;
    requested.insert(key);
    requestStartMs[key] = nowMs();
    log(QStringLiteral("[%1] REQUEST z=%2 x=%3 y=%4 inflight=%5")
            .arg(sourceName, num(key.z), num(key.x), num(key.y), num(qint64(inflight.size()) + 1)));

    QNetworkRequest request(expandTileUrl(urlTemplate, key));
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setRawHeader("User-Agent", policy.userAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
        offline ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply* reply = manager.get(request);
    inflight[key] = reply;

    // Every source, validated or not, stops a body past 8 MiB on the wire: a
    // server we do not control must not make us buffer without bound.
    // readyRead as well: Qt throttles the progress signal, and a server that
    // pauses right after 8 MiB must not keep the body alive.
    QObject::connect(reply, &QNetworkReply::downloadProgress, owner, [reply](qint64 received, qint64 total) {
        if (received > kMaxTileBody || total > kMaxTileBody)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, owner, [reply] {
        if (reply->bytesAvailable() > kMaxTileBody)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, owner, [this, key, reply] { onFinished(key, reply); });
    // The transfer timeout fires only on silence: a server that trickles a
    // byte now and then would keep the tile in flight for ever. The same
    // 15 s also bound the whole request, counted from here.
    QTimer::singleShot(kTransferTimeoutMs, reply, [reply] {
        if (reply->isFinished())
            return;
        reply->setProperty(kDeadlineProperty, true);
        reply->abort();
    });
}

void HttpTileSourceCore::onFinished(TileKey key, QNetworkReply* reply)
{
    qint64 rtt = -1;
    if (const auto started = requestStartMs.find(key); started != requestStartMs.end()) {
        rtt = nowMs() - started->second;
        requestStartMs.erase(started);
    }
    inflight.erase(key);
    reply->deleteLater();

    const QString failedText = offline ? QStringLiteral("XYZ tile missing from offline cache")
                                       : QStringLiteral("XYZ tile download failed");
    const auto fail = [&](const QString& text, const QString& reason) {
        lastError = text;
        ++failedTiles;
        log(QStringLiteral("[%1] FAIL z=%2 x=%3 y=%4 rtt=%5ms err=%6")
                .arg(sourceName, num(key.z), num(key.x), num(key.y), num(rtt), redactedUrl(reason)));
    };

    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (policy.distinguishAccessDenied && (status == 401 || status == 403))
            fail(QStringLiteral("ArcGIS access denied: check access token and Static Basemap Tiles privileges"),
                reply->errorString());
        else if (reply->property(kDeadlineProperty).toBool())
            fail(failedText, QStringLiteral("no complete response within %1 ms").arg(kTransferTimeoutMs));
        else
            fail(failedText, reply->errorString());
        return;
    }

    const QByteArray body = reply->readAll();

    if (validateTiles) {
        bool valid = body.size() <= kMaxTileBody;
        if (valid) {
            QByteArray bytes = body;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            const QByteArray format = reader.format();
            valid = (format == "png" || format == "jpeg") && reader.size() == QSize(kTilePixels, kTilePixels);
        }
        if (!valid) {
            ++failedTiles;
            lastError = QStringLiteral("XYZ response must be a 256px PNG or JPEG");
            return;
        }
    }
    // A body that slipped past the guard (no progress signal before the end)
    // fails like the download it should have been.
    if (body.size() > kMaxTileBody) {
        fail(failedText, QStringLiteral("response larger than 8 MiB"));
        return;
    }

    QImage image;
    if (lercElevation)
        image = decodeLercElevation(body, lastError);
    else
        image.loadFromData(body);
    if (image.isNull()) {
        ++failedTiles;
        if (!lercElevation)
            lastError = QStringLiteral("XYZ image decoding failed");
        log(QStringLiteral("[%1] DECODEFAIL z=%2 x=%3 y=%4 rtt=%5ms bytes=%6")
                .arg(sourceName, num(key.z), num(key.x), num(key.y), num(rtt), num(body.size())));
        return;
    }

    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.width() != kTilePixels || image.height() != kTilePixels) {
        log(QStringLiteral("[%1] RESIZE z=%2 x=%3 y=%4 got=%5x%6 -> %7x%7 (Terrarium byte-blend risk if this is elevation)")
                .arg(sourceName, num(key.z), num(key.x), num(key.y), num(image.width()), num(image.height()),
                    num(kTilePixels)));
        image = image.scaled(kTilePixels, kTilePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGBA8888);
    }

    DecodedTile tile;
    tile.key = key;
    tile.bytes.resize(kTileBytes);
    const std::size_t rowBytes = std::size_t(kTilePixels) * 4;
    for (int row = 0; row < kTilePixels; ++row)
        std::memcpy(tile.bytes.data() + std::size_t(row) * rowBytes, image.constScanLine(row), rowBytes);

    if (sourceName == QLatin1String("elev")) {
        const TerrariumHeightRange range = terrariumHeightRange(tile.bytes);
        log(QStringLiteral("[%1] HEIGHTRANGE z=%2 x=%3 y=%4 min=%5 max=%6")
                .arg(sourceName, num(key.z), num(key.x), num(key.y), QString::number(range.minimum, 'f', 1),
                    QString::number(range.maximum, 'f', 1)));
    }

    ready.push_back(std::move(tile));
    ++doneTiles;
    log(QStringLiteral("[%1] DONE z=%2 x=%3 y=%4 rtt=%5ms bytes=%6")
            .arg(sourceName, num(key.z), num(key.x), num(key.y), num(rtt), num(body.size())));
    tileReady();
}

void HttpTileSourceCore::forget(const TileKey& key)
{
    if (const auto it = inflight.find(key); it != inflight.end()) {
        if (it->second)
            dropReply(it->second);
        inflight.erase(it);
    }
    requestStartMs.erase(key);
    requested.erase(key);
}

std::vector<DecodedTile> HttpTileSourceCore::drainReady()
{
    std::vector<DecodedTile> tiles;
    tiles.swap(ready);
    return tiles;
}

void HttpTileSourceCore::stop()
{
    // Aborted replies are deleted too, or a stop/start cycle would leave them
    // under the manager until it goes.
    for (const auto& [key, reply] : inflight)
        dropReply(reply);
    inflight.clear();
}

qint64 HttpTileSourceCore::oldestInflightMs() const
{
    const qint64 now = nowMs();
    qint64 oldest = 0;
    for (const auto& [key, reply] : inflight) {
        if (const auto started = requestStartMs.find(key); started != requestStartMs.end())
            oldest = std::max(oldest, now - started->second);
    }
    return oldest;
}

} // namespace Vantrel3D::GlobeRuntime
