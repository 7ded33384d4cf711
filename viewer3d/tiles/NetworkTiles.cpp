#include "viewer3d/tiles/NetworkTiles.h"

#include "viewer3d/tiles/Sha256.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qint64 maxStagedBytes = 268435456;
constexpr qint64 chunkBytes = 65536;
constexpr int maxResources = 1024;
constexpr int pollMs = 25;

QByteArray cachePartition(const QByteArray& accept, const QString& cacheKey)
{
    if (accept.isEmpty() && cacheKey.isEmpty())
        return {};
    return accept + QByteArray(1, '\0') + cacheKey.toUtf8();
}

void checkCancel(const std::atomic<bool>& cancel)
{
    require(!cancel.load(), QStringLiteral("Network tiles cancelled"));
}

} // namespace

NetworkTiles::NetworkTiles(int timeout, bool offlineOnly, QString cacheRoot, QByteArray acceptValue, QString cacheKey)
    : timeoutMs(timeout)
    , offline(offlineOnly)
    , accept(std::move(acceptValue))
    , cache(std::move(cacheRoot), 536870912, 2048, cachePartition(accept, cacheKey))
{
    require(accept.size() <= 1024 && !accept.contains('\r') && !accept.contains('\n'),
            QStringLiteral("Invalid resource Accept header"));
}

NetworkTiles::NetworkTiles(NetworkTiles&&) noexcept = default;
NetworkTiles& NetworkTiles::operator=(NetworkTiles&&) noexcept = default;
NetworkTiles::~NetworkTiles() = default;

bool NetworkTiles::isHttp(const QString& text)
{
    const QString scheme = QUrl(text, QUrl::TolerantMode).scheme();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

void NetworkTiles::validate(const QUrl& url)
{
    require(acceptableHttpUrl(url), QStringLiteral("Expected HTTP(S) URL without user info or fragment"));
}

bool isHttpSource(const QString& text)
{
    return NetworkTiles::isHttp(text);
}

void validateHttpSource(const QUrl& url)
{
    NetworkTiles::validate(url);
}

QByteArray NetworkTiles::resource(const QUrl& url, const std::atomic<bool>& cancel, qint64 limit)
{
    return response(url, cancel, limit).payload;
}

CachedTileResponse NetworkTiles::response(const QUrl& url, const std::atomic<bool>& cancel, qint64 limit)
{
    require(limit >= 1 && limit <= 16777216, QStringLiteral("Resource limit must be between 1 byte and 16 MiB"));
    const File file = fetch(url, cancel, limit);
    checkCancel(cancel);
    // Bytes just staged are already within the limit: no need to read them back.
    if (file.bytes)
        return {*file.bytes, file.finalUrl};
    QFile staged(file.path);
    require(staged.open(QIODevice::ReadOnly), QStringLiteral("Cannot read staged resource"));
    const QByteArray bytes = staged.read(limit + 1);
    require(bytes.size() <= limit && staged.error() == QFileDevice::NoError, QStringLiteral("Cannot read bounded resource"));
    return {bytes, file.finalUrl};
}

NetworkTiles::File NetworkTiles::fetch(QUrl url, const std::atomic<bool>& cancel, qint64 limit)
{
    validate(url);
    checkCancel(cancel);
    require(staging.isValid(), QStringLiteral("Cannot create tiles download directory"));
    const QString key = QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
    const auto known = resources.constFind(key);
    if (known != resources.constEnd()) {
        require(QFileInfo(known->path).size() <= limit, QStringLiteral("Cached response exceeds size limit"));
        return *known;
    }
    require(resources.size() < maxResources, QStringLiteral("Network session exceeds 1024 resources"));
    return offline ? fetchOffline(url, key, cancel, limit) : fetchOnline(url, key, cancel, limit);
}

NetworkTiles::File NetworkTiles::stage(const QString& key, const QByteArray& body, const QUrl& finalUrl)
{
    const QString name = sha256Hex(key.toUtf8()) + QStringLiteral(".bin");
    const QString path = QDir(staging.path()).filePath(name);
    // Written beside its final name, then renamed over it, so a reader never sees
    // a partial file. No flush to disk: the folder dies with this object.
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(body) == body.size();
    file.close();
    const bool renamed = written && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0;
    if (!renamed)
        QFile::remove(part);
    require(renamed, QStringLiteral("Cannot stage downloaded content"));
    stagedBytes += body.size();
    resources.insert(key, File{path, finalUrl, std::nullopt});
    return {path, finalUrl, body};
}

NetworkTiles::File NetworkTiles::fetchOffline(const QUrl& url, const QString& key, const std::atomic<bool>& cancel,
                                              qint64 limit)
{
    const std::optional<CachedTileResponse> stored = cache.get(url, limit, cancel);
    require(stored.has_value(), QStringLiteral("Offline tile is missing or corrupt; load this view online first"));
    require(stored->payload.size() + stagedBytes <= maxStagedBytes, QStringLiteral("Offline staging exceeds session byte limit"));
    return stage(key, stored->payload, stored->finalUrl);
}

NetworkTiles::File NetworkTiles::fetchOnline(const QUrl& url, const QString& key, const std::atomic<bool>& cancel,
                                             qint64 limit)
{
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0;; ++attempt) {
        checkCancel(cancel);
        require(clock.elapsed() < timeoutMs, QStringLiteral("Network tile request timed out"));

        // A fresh manager per attempt, living on this thread only for this attempt.
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        if (!accept.isEmpty())
            request.setRawHeader("Accept", accept);
        request.setRawHeader("Accept-Encoding", "identity");
        request.setTransferTimeout(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        reply->setReadBufferSize(chunkBytes);
        QByteArray body;
        // Hashed as it arrives, while the next piece is still on its way.
        Sha256 bodyHash;
        QString error;

        auto fail = [&](const QString& message) {
            if (error.isEmpty()) {
                error = message;
                reply->abort();
            }
        };
        auto drain = [&] {
            while (error.isEmpty() && reply->bytesAvailable() > 0) {
                // The chunk is read straight into the body, which was sized from the declared
                // length when there was one; the limits are tested before the bytes are kept.
                const qint64 chunk = std::min<qint64>(chunkBytes, reply->bytesAvailable());
                if (body.size() + chunk > limit || stagedBytes + body.size() + chunk > maxStagedBytes) {
                    fail(QStringLiteral("Network tile response/session byte limit exceeded"));
                    return;
                }
                const qsizetype kept = body.size();
                body.resize(kept + qsizetype(chunk));
                const qint64 got = reply->read(body.data() + kept, chunk);
                body.resize(kept + qsizetype(std::max<qint64>(got, 0)));
                if (got <= 0)
                    break;
                bodyHash.add(QByteArrayView(body.constData() + kept, qsizetype(got)));
            }
        };
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(pollMs);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
            const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (declared > limit || declared > maxStagedBytes - stagedBytes)
                fail(QStringLiteral("Network tile declared size exceeds limit"));
            else if (declared > body.size())
                body.reserve(qsizetype(declared));
        });
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (cancel.load())
                fail(QStringLiteral("Network tiles cancelled"));
            else if (clock.elapsed() >= timeoutMs)
                fail(QStringLiteral("Network tile request timed out"));
        });
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        poll.start();
        if (!reply->isFinished())
            loop.exec();
        poll.stop();
        if (error.isEmpty())
            drain();
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
        checkCancel(cancel);

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const int networkError = int(reply->error());
        const bool statusOk = status >= 200 && status <= 299;
        if (networkError == 0 && statusOk) {
            const QUrl finalUrl = reply->url();
            validate(finalUrl);
            require(!body.isEmpty(), QStringLiteral("Empty tile response"));
            cache.put(url, {body, finalUrl}, bodyHash.finishHex(), cancel);
            return stage(key, body, finalUrl);
        }
        const bool transient = networkError == QNetworkReply::RemoteHostClosedError
            || networkError == QNetworkReply::TemporaryNetworkFailureError
            || networkError == QNetworkReply::UnknownNetworkError || networkError == QNetworkReply::ProtocolFailure;
        if (!(transient && (status == 0 || statusOk) && attempt < 2)) {
            throw std::runtime_error(QStringLiteral("Tile download failed (HTTP %1, network error %2, attempts %3)")
                                         .arg(status)
                                         .arg(networkError)
                                         .arg(attempt + 1)
                                         .toStdString());
        }
        // Pause before the next attempt, still honouring cancel and the budget.
        const qint64 until = clock.elapsed() + 100 * (attempt + 1);
        QEventLoop pause;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &pause, [&] {
            if (cancel.load() || clock.elapsed() >= until || clock.elapsed() >= timeoutMs)
                pause.quit();
        });
        tick.start(pollMs);
        pause.exec();
    }
}

} // namespace Vantrel3D
