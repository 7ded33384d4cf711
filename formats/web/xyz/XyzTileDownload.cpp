// Background tile downloads: request epochs, the process-wide pool, the
// per-thread network managers and the blocking fetch.
#include "formats/web/xyz/XyzTileProvider.h"

#include "core/foundation/logging/Logger.h"
#include "formats/web/common/UrlRedaction.h"
#include "formats/web/xyz/XyzTileProviderState.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace Vantrel::Formats::Raster::Xyz {

using Vantrel::Core::Common::LogField;
using Vantrel::Core::Common::Logger;
using Vantrel::Core::Common::LogLevel;

namespace {

const QString Channel = QStringLiteral("xyz.tile");
std::atomic<int> g_fetchTimeoutMs{10000};
// No real tile comes near this; a peer streaming more is cut off.
constexpr qint64 MaxTileBodyBytes = qint64(64) * 1024 * 1024;

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QList<LogField> tileFields(int z, int x, int y, const QString& url, const QString& cachePath)
{
    QList<LogField> fields{{QStringLiteral("z"), QString::number(z)},
                           {QStringLiteral("x"), QString::number(x)},
                           {QStringLiteral("y"), QString::number(y)}};
    if (!url.isEmpty())
        fields.append({QStringLiteral("url"), Vantrel::Formats::Web::redactedUrl(url)});
    if (!cachePath.isEmpty())
        fields.append({QStringLiteral("cachePath"), cachePath});
    return fields;
}

void writeDebug(const QString& event, qint64 elapsedMs, const std::function<QList<LogField>()>& fields)
{
    if (Logger::isVerbose())
        Logger::writeEvent(Channel, event, LogLevel::Debug, elapsedMs, fields());
}

void writeWarning(const QString& event, qint64 elapsedMs, const QList<LogField>& fields)
{
    Logger::writeEvent(Channel, event, LogLevel::Warning, elapsedMs, fields);
}

QImage decodeTimed(const QByteArray& bytes, qint64* decodeMs)
{
    QElapsedTimer timer;
    timer.start();
    QImage image;
    image.loadFromData(bytes);
    *decodeMs = timer.elapsed();
    return image;
}

} // namespace

int XyzTileProvider::fetchTimeoutMs()
{
    return g_fetchTimeoutMs.load();
}

void XyzTileProvider::setFetchTimeoutMs(int milliseconds)
{
    g_fetchTimeoutMs.store(qMax(milliseconds, 1));
}

class XyzTileProvider::DownloadTask : public QRunnable {
public:
    QSharedPointer<XyzTileProviderState> state;
    QString key;
    QString path;
    bool localCache = false;
    QString url;
    int z = 0;
    int x = 0;
    int y = 0;
    quint64 epoch = 0;
    std::function<void()> onReady;

    void run() override;

private:
    QList<LogField> fields(QList<LogField> own = {}) const
    {
        QList<LogField> all = tileFields(z, x, y, url, path);
        all.append(own);
        return all;
    }
    void storeImage(const QImage& image) { state->memoryTileCache.insert(key, image); }
};

void XyzTileProvider::DownloadTask::run()
{
    {
        QMutexLocker lock(&state->mutex);
        if (epoch != 0 && epoch != state->requestEpoch) {
            if (state->requestsInFlight.value(key, epoch + 1) == epoch)
                state->requestsInFlight.remove(key);
            const quint64 current = state->requestEpoch;
            writeDebug(QStringLiteral("request.stale-before-read"), -1, [&] {
                return fields({{QStringLiteral("epoch"), QString::number(epoch)},
                               {QStringLiteral("currentEpoch"), QString::number(current)}});
            });
            return;
        }
    }

    bool ready = false;
    QImage image;
    qint64 readMs = 0;
    qint64 decodeMs = 0;
    if (localCache)
        image = loadTileFromDisk(path, &readMs, &decodeMs);
    if (!image.isNull()) {
        QMutexLocker lock(&state->mutex);
        ++state->diskHits;
        state->diskReadMs += readMs;
        state->decodeMs += decodeMs;
        storeImage(image);
        writeDebug(QStringLiteral("cache.disk-hit"), readMs + decodeMs, [&] {
            return fields({{QStringLiteral("read_ms"), QString::number(readMs)},
                           {QStringLiteral("decode_ms"), QString::number(decodeMs)},
                           {QStringLiteral("width"), QString::number(image.width())},
                           {QStringLiteral("height"), QString::number(image.height())}});
        });
        ready = true;
    } else {
        if (localCache) {
            QMutexLocker lock(&state->mutex);
            ++state->diskMisses;
            state->diskReadMs += readMs;
            state->decodeMs += decodeMs;
            writeDebug(QStringLiteral("cache.disk-miss"), readMs + decodeMs, [&] {
                return fields({{QStringLiteral("read_ms"), QString::number(readMs)},
                               {QStringLiteral("decode_ms"), QString::number(decodeMs)}});
            });
        }
        {
            QMutexLocker lock(&state->mutex);
            ++state->downloadsStarted;
        }
        writeDebug(QStringLiteral("download.start"), -1, [&] { return fields(); });
        qint64 downloadMs = 0;
        const QByteArray bytes = downloadTileBytes(url, &downloadMs);
        {
            QMutexLocker lock(&state->mutex);
            state->downloadMs += downloadMs;
        }
        if (bytes.isEmpty()) {
            QMutexLocker lock(&state->mutex);
            ++state->downloadsFailed;
            writeWarning(QStringLiteral("download.empty"), downloadMs, fields());
        } else {
            qint64 fetchDecodeMs = 0;
            image = decodeTimed(bytes, &fetchDecodeMs);
            QMutexLocker lock(&state->mutex);
            state->decodeMs += fetchDecodeMs;
            if (image.isNull()) {
                ++state->downloadsFailed;
                writeWarning(QStringLiteral("decode.failed"), fetchDecodeMs,
                             fields({{QStringLiteral("bytes"), QString::number(bytes.size())},
                                     {QStringLiteral("decode_ms"), QString::number(fetchDecodeMs)}}));
            } else {
                lock.unlock();
                // The log states what happened on disk, not what was switched on.
                const bool saved = localCache && saveTileToDisk(path, bytes);
                lock.relock();
                ++state->downloadsSucceeded;
                state->bytesDownloaded += bytes.size();
                storeImage(image);
                writeDebug(QStringLiteral("download.ready"), fetchDecodeMs + downloadMs, [&] {
                    return fields({{QStringLiteral("bytes"), QString::number(bytes.size())},
                                   {QStringLiteral("decode_ms"), QString::number(fetchDecodeMs)},
                                   {QStringLiteral("width"), QString::number(image.width())},
                                   {QStringLiteral("height"), QString::number(image.height())},
                                   {QStringLiteral("savedToDisk"), flag(saved)}});
                });
                ready = true;
            }
        }
    }

    bool notify = false;
    {
        QMutexLocker lock(&state->mutex);
        if (state->requestsInFlight.value(key, epoch + 1) == epoch)
            state->requestsInFlight.remove(key);
        recordNetworkQueueDepth(state);
        notify = ready && onReady && (epoch == 0 || epoch == state->requestEpoch);
    }
    if (ready) {
        writeDebug(QStringLiteral("tile.ready"), -1, [&] {
            return fields({{QStringLiteral("epoch"), QString::number(epoch)}, {QStringLiteral("notify"), flag(notify)}});
        });
    } else {
        writeWarning(QStringLiteral("tile.failed"), -1, fields({{QStringLiteral("epoch"), QString::number(epoch)}}));
    }
    if (notify)
        onReady();
}

bool XyzTileProvider::requestTile(int z, int x, int y, std::function<void()> onReady, int priority,
                                  quint64 epoch) const
{
    const QString urlTemplate = templateCopy();
    if (urlTemplate.isEmpty() || z < 0 || x < 0 || y < 0) {
        const QString reason = urlTemplate.isEmpty() ? QStringLiteral("empty-url-template")
                                                     : QStringLiteral("invalid-tile-coordinate");
        QList<LogField> fields = tileFields(z, x, y, QString(), QString());
        fields.append({QStringLiteral("reason"), reason});
        writeWarning(QStringLiteral("request.rejected"), -1, fields);
        return false;
    }
    if (!readMemoryTile(z, x, y).isNull()) {
        writeDebug(QStringLiteral("request.memory-hit"), -1, [&] { return tileFields(z, x, y, tileUrl(z, x, y), {}); });
        return false;
    }
    const QString key = cacheKeyFor(z, x, y);
    {
        QMutexLocker lock(&state->mutex);
        if (epoch == 0)
            epoch = state->requestEpoch;
        const auto existing = state->requestsInFlight.constFind(key);
        if (existing != state->requestsInFlight.constEnd() && *existing >= epoch) {
            const quint64 existingEpoch = *existing;
            lock.unlock();
            const QString url = tileUrl(z, x, y);
            lock.relock();
            writeDebug(QStringLiteral("request.in-flight"), -1, [&] {
                QList<LogField> fields = tileFields(z, x, y, url, {});
                fields.append({QStringLiteral("epoch"), QString::number(epoch)});
                fields.append({QStringLiteral("existingEpoch"), QString::number(existingEpoch)});
                return fields;
            });
            return false;
        }
        state->requestsInFlight.insert(key, epoch);
        recordNetworkQueueDepth(state);
    }

    auto* task = new DownloadTask;
    task->state = state;
    task->key = key;
    task->localCache = localCacheEnabled();
    task->path = task->localCache ? tileCachePath(z, x, y) : QString();
    task->url = tileUrl(z, x, y);
    task->z = z;
    task->x = x;
    task->y = y;
    task->epoch = epoch;
    task->onReady = std::move(onReady);
    writeDebug(QStringLiteral("request.queued"), -1, [&] {
        QList<LogField> fields = tileFields(z, x, y, task->url, task->path);
        fields.append({QStringLiteral("epoch"), QString::number(epoch)});
        fields.append({QStringLiteral("priority"), QString::number(priority)});
        fields.append({QStringLiteral("localCache"), flag(task->localCache)});
        fields.append({QStringLiteral("cacheDirectory"), task->localCache ? cacheDirectory() : QString()});
        return fields;
    });
    tileDownloadPool().start(task, priority);
    return true;
}

quint64 XyzTileProvider::beginRequestEpoch() const
{
    QMutexLocker lock(&state->mutex);
    return ++state->requestEpoch;
}

quint64 XyzTileProvider::currentRequestEpoch() const
{
    QMutexLocker lock(&state->mutex);
    return state->requestEpoch;
}

void XyzTileProvider::recordNetworkQueueDepth(const QSharedPointer<XyzTileProviderState>& state)
{
    state->networkQueueDepth = qint32(state->requestsInFlight.size());
    state->maxNetworkQueueDepth = qMax(state->maxNetworkQueueDepth, state->networkQueueDepth);
}

QImage XyzTileProvider::readTile(int z, int x, int y) const
{
    const QImage cached = readCachedTile(z, x, y);
    if (!cached.isNull())
        return cached;
    if (refusesTile(z, x, y))
        return {};
    {
        QMutexLocker lock(&state->mutex);
        ++state->downloadsStarted;
    }
    qint64 downloadMs = 0;
    const QByteArray bytes = downloadTileBytes(tileUrl(z, x, y), &downloadMs);
    {
        QMutexLocker lock(&state->mutex);
        state->downloadMs += downloadMs;
        if (bytes.isEmpty()) {
            ++state->downloadsFailed;
            return {};
        }
    }
    qint64 decodeMs = 0;
    const QImage image = decodeTimed(bytes, &decodeMs);
    {
        QMutexLocker lock(&state->mutex);
        state->decodeMs += decodeMs;
        if (image.isNull()) {
            ++state->downloadsFailed;
            return {};
        }
        ++state->downloadsSucceeded;
        state->bytesDownloaded += bytes.size();
    }
    if (localCacheEnabled())
        saveTileToDisk(tileCachePath(z, x, y), bytes);
    const QString key = cacheKeyFor(z, x, y);
    QMutexLocker lock(&state->mutex);
    state->memoryTileCache.insert(key, image);
    return image;
}

void XyzTileProvider::waitForTileDownloads()
{
    tileDownloadPool().waitForDone(-1);
}

QThreadPool& XyzTileProvider::tileDownloadPool()
{
    // Configured once, by the first caller, under the static's own guard.
    static QThreadPool* pool = [] {
        static QThreadPool instance;
        instance.setMaxThreadCount(8);
        instance.setExpiryTimeout(30000);
        return &instance;
    }();
    return *pool;
}

QNetworkAccessManager& XyzTileProvider::tileNetworkManager()
{
    thread_local QNetworkAccessManager* manager = nullptr;
    if (!manager) {
        manager = new QNetworkAccessManager;
        QNetworkAccessManager* created = manager;
        QObject::connect(
            QThread::currentThread(), &QThread::finished, created,
            [created] {
                manager = nullptr;
                delete created;
            },
            Qt::DirectConnection);
    }
    return *manager;
}

QByteArray XyzTileProvider::downloadTileBytes(const QString& url, qint64* elapsedMs)
{
    QElapsedTimer timer;
    timer.start();
    const int timeoutMs = fetchTimeoutMs();
    QNetworkAccessManager& manager = tileNetworkManager();

    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vantrel/1.0"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    request.setRawHeader("Accept", "image/avif,image/webp,image/png,image/jpeg,image/*,*/*;q=0.8");
    request.setRawHeader("Connection", "keep-alive");

    QNetworkReply* reply = manager.get(request);
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64 total) {
        if (!tooLarge && (received > MaxTileBodyBytes || total > MaxTileBodyBytes)) {
            tooLarge = true;
            reply->abort();
        }
    });
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    bool timedOut = false;
    if (timeout.isActive()) {
        timeout.stop();
    } else {
        timedOut = true;
        reply->abort();
    }

    QByteArray body;
    if (reply->error() == QNetworkReply::NoError && !timedOut && !tooLarge)
        body = reply->readAll();
    const qint64 fetchMs = timer.elapsed();
    const bool success = !timedOut && reply->error() == QNetworkReply::NoError && !body.isEmpty();
    if (!success || Logger::isVerbose()) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QList<LogField> fields{
            {QStringLiteral("url"), Vantrel::Formats::Web::redactedUrl(url)},
            {QStringLiteral("finalUrl"), Vantrel::Formats::Web::redactedUrl(reply->url().toString())},
            {QStringLiteral("httpStatus"), status.isValid() ? QString::number(status.toInt()) : QStringLiteral("-1")},
            {QStringLiteral("httpReason"), reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()},
            {QStringLiteral("networkError"), QString::number(int(reply->error()))},
            {QStringLiteral("errorString"), Vantrel::Formats::Web::redactedUrl(reply->errorString())},
            {QStringLiteral("timedOut"), flag(timedOut)},
            {QStringLiteral("timeout_ms"), QString::number(timeoutMs)},
            {QStringLiteral("bytes"), QString::number(body.size())},
            {QStringLiteral("contentType"), reply->header(QNetworkRequest::ContentTypeHeader).toString()}};
        if (success)
            Logger::writeEvent(Channel, QStringLiteral("http.success"), LogLevel::Debug, fetchMs, fields);
        else
            writeWarning(QStringLiteral("http.failure"), fetchMs, fields);
    }
    reply->deleteLater();
    if (elapsedMs)
        *elapsedMs = fetchMs;
    return body;
}

} // namespace Vantrel::Formats::Raster::Xyz
