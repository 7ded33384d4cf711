#include "cloud/access/HttpRangeReader.h"

#include "cloud/access/CloudHttp.h"
#include "cloud/access/CloudHttpExchange.h"
#include "cloud/access/CloudProgress.h"

#include "core/foundation/operations/OperationProgress.h"
#include "core/foundation/operations/OperationResourceUsage.h"

#include <QCryptographicHash>
#include <QList>
#include <QNetworkRequest>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Vantrel::Cloud {

using Core::Operations::OperationProgress;
using Core::Operations::OperationResourceUsage;
using Core::Operations::OperationStage;

namespace {

const QString Component = QStringLiteral("Vantrel.Cloud.HttpRangeReader");

qint64 parseInteger(const QByteArray& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // A negative size is as unknown as a missing one.
    return ok && value >= 0 ? value : -1;
}

bool parseExact(const QByteArray& text, qint64 expected)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value == expected;
}

// "bytes first-last/total" naming exactly the requested bytes; the total is not checked.
bool contentRangeMatches(const QByteArray& raw, qint64 first, qint64 last)
{
    const QByteArray value = raw.trimmed();
    if (!value.startsWith("bytes "))
        return false;
    const qsizetype dash = value.indexOf('-', 6);
    if (dash < 0)
        return false;
    const qsizetype slash = value.indexOf('/', dash + 1);
    if (slash < 0)
        return false;
    return parseExact(value.mid(6, dash - 6), first) && parseExact(value.mid(dash + 1, slash - dash - 1), last);
}

[[noreturn]] void throwReplyError(const CloudHttpExchange::Result& result)
{
    throw std::runtime_error(QStringLiteral("HTTP request failed (%1): %2")
                                 .arg(result.statusCode)
                                 .arg(result.errorText)
                                 .toStdString());
}

OperationProgress progress(OperationStage stage, int percent, qint64 completed, qint64 total,
                           const QString& message, const QString& key, const QVariant& value)
{
    OperationProgress report = cloudProgress(stage, percent, completed, total, message);
    report.details.insert(key, value);
    return report;
}

bool acceptsByteRanges(const QByteArray& value)
{
    return value.compare("bytes", Qt::CaseInsensitive) == 0;
}

} // namespace

struct HttpRangeReader::Private
{
    std::shared_ptr<CloudRangeCache> cache;
    int timeoutMilliseconds = 30000;
    QByteArray userAgent = "Vantrel.Cloud/1";

    QNetworkRequest prepare(const QUrl& url, const QHash<QByteArray, QByteArray>& headers,
                            const QByteArray& range) const
    {
        QNetworkRequest request(url);
        request.setRawHeader("User-Agent", userAgent);
        request.setRawHeader("Accept-Encoding", "identity");
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        // Caller headers come last; Qt matches names without regard to case, so they win.
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            request.setRawHeader(it.key(), it.value());
        return request;
    }
};

HttpRangeReader::HttpRangeReader(std::shared_ptr<CloudRangeCache> cache)
    : d(std::make_unique<Private>())
{
    d->cache = cache ? std::move(cache) : std::make_shared<CloudRangeCache>();
}

HttpRangeReader::~HttpRangeReader() = default;

std::shared_ptr<CloudRangeCache> HttpRangeReader::cache() const
{
    return d->cache;
}

void HttpRangeReader::setCache(std::shared_ptr<CloudRangeCache> cache)
{
    d->cache = std::move(cache);
}

int HttpRangeReader::timeoutMilliseconds() const
{
    return d->timeoutMilliseconds;
}

void HttpRangeReader::setTimeoutMilliseconds(int milliseconds)
{
    if (milliseconds < 1)
        throw std::invalid_argument("HTTP timeout must be positive");
    d->timeoutMilliseconds = milliseconds;
}

QByteArray HttpRangeReader::userAgent() const
{
    return d->userAgent;
}

void HttpRangeReader::setUserAgent(const QByteArray& userAgent)
{
    d->userAgent = userAgent;
}

QString HttpRangeReader::cacheKey(const CloudRangeRequest& request)
{
    QByteArray canonical = request.url.toEncoded(QUrl::FullyEncoded);
    canonical += '\n' + QByteArray::number(request.offset) + ':' + QByteArray::number(request.length);
    QList<QByteArray> names = request.headers.keys();
    std::sort(names.begin(), names.end()); // raw byte order, as spelled
    for (const QByteArray& name : names)
        canonical += '\n' + name.toLower() + ':' + request.headers.value(name);
    return QString::fromLatin1(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex());
}

CloudResourceMetadata HttpRangeReader::inspect(const QUrl& url, const QHash<QByteArray, QByteArray>& headers) const
{
    if (!CloudHttp::isHttpUrl(url))
        throw std::invalid_argument("Cloud URL is invalid");
    CloudHttp::checkHeaders(headers);
    CloudHttpExchange::Options options;
    options.timeoutMilliseconds = d->timeoutMilliseconds;
    const CloudHttpExchange::Result result =
        CloudHttpExchange::run(d->prepare(url, headers, QByteArray()), CloudHttpExchange::Verb::Head, {}, options);
    if (result.failed)
        throwReplyError(result);
    CloudResourceMetadata metadata;
    metadata.url = result.url;
    metadata.statusCode = result.statusCode;
    metadata.contentLength = parseInteger(result.header("content-length"));
    if (result.header("content-length").isEmpty())
        metadata.contentLength = -1;
    metadata.etag = result.header("etag");
    metadata.lastModified = result.header("last-modified");
    metadata.contentType = result.header("content-type");
    metadata.acceptsRanges = acceptsByteRanges(result.header("accept-ranges"));
    return metadata;
}

CloudRangeResponse HttpRangeReader::read(const QUrl& url, qint64 offset, qint64 length) const
{
    CloudRangeRequest request;
    request.url = url;
    request.offset = offset;
    request.length = length;
    return read(request);
}

CloudRangeResponse HttpRangeReader::read(const CloudRangeRequest& request) const
{
    if (!CloudHttp::isHttpUrl(request.url))
        throw std::invalid_argument("Cloud URL is invalid");
    if (request.offset < 0)
        throw std::invalid_argument("Cloud range offset cannot be negative");
    if (request.length < 1)
        throw std::invalid_argument("Cloud range length must be positive");
    if (request.offset > std::numeric_limits<qint64>::max() - request.length)
        throw std::invalid_argument("Cloud byte range overflows");
    CloudHttp::checkHeaders(request.headers);

    const QString shownUrl = CloudHttp::displayUrl(request.url);
    OperationResourceUsage usage;
    usage.networkBytes = request.length;
    request.context.enforceResourceUsage(usage, Component, shownUrl);

    auto isCancelled = [&request] {
        return request.context.isCancellationRequested()
            || (request.cancellationRequested && request.cancellationRequested());
    };
    if (isCancelled())
        throw std::runtime_error("HTTP request cancelled");
    request.context.reportProgress(progress(OperationStage::Executing, 0, 0, request.length,
                                            QStringLiteral("Reading cloud byte range"), QStringLiteral("url"),
                                            shownUrl));

    const QString key = cacheKey(request);
    CloudRangeResponse response;
    const std::shared_ptr<CloudRangeCache> cache = d->cache;
    const bool useCache = request.useCache && cache;
    bool registered = false;
    bool hit = false;
    if (useCache) {
        hit = cache->get(key, response);
        while (!hit) {
            // A read of this key started further up this thread's stack waits for us to
            // return; waiting for it would never end, so download unregistered.
            if (cache->isFetchOwnedByCurrentThread(key))
                break;
            if (!cache->beginFetch(key)) {
                registered = true;
                break;
            }
            hit = cache->get(key, response);
        }
    }
    if (hit) {
        cache->recordCacheTransfer(response.data.size());
        request.context.reportProgress(progress(OperationStage::Completed, 100, response.data.size(),
                                                request.length, QStringLiteral("Cloud byte range served from cache"),
                                                QStringLiteral("cacheHit"), true));
        return response;
    }

    struct FetchGuard
    {
        CloudRangeCache* cache;
        const QString& key;
        ~FetchGuard()
        {
            if (cache)
                cache->finishFetch(key);
        }
    } guard{registered ? cache.get() : nullptr, key};

    const qint64 last = request.offset + request.length - 1;
    const QByteArray range = "bytes=" + QByteArray::number(request.offset) + '-' + QByteArray::number(last);
    CloudHttpExchange::Options options;
    options.timeoutMilliseconds = d->timeoutMilliseconds;
    options.cancelled = isCancelled;
    // Never more than the range is kept: a server ignoring Range could send gigabytes.
    options.bodyLimit = request.length;
    const CloudHttpExchange::Result result = CloudHttpExchange::run(
        d->prepare(request.url, request.headers, range), CloudHttpExchange::Verb::Get, {}, options);
    if (result.failed)
        throwReplyError(result);

    response.statusCode = result.statusCode;
    response.offset = request.offset;
    const QByteArray contentRange = result.header("content-range");
    const qsizetype totalSlash = contentRange.lastIndexOf('/');
    if (totalSlash >= 0)
        response.totalSize = parseInteger(contentRange.mid(totalSlash + 1));
    if (response.totalSize == -1 && response.statusCode == 200)
        response.totalSize = parseInteger(result.header("content-length"));
    response.etag = result.header("etag");
    response.lastModified = result.header("last-modified");
    response.contentType = result.header("content-type");
    response.acceptsRanges = response.statusCode == 206 || acceptsByteRanges(result.header("accept-ranges"));
    response.data = result.body;

    if (cache)
        cache->recordNetworkTransfer(result.receivedBytes);

    qint64 bodyBytes = result.receivedBytes;
    if (response.statusCode == 200 && request.offset == 0) {
        bodyBytes = response.data.size(); // the rest of the object was cut off
    } else if (response.statusCode == 200) {
        throw std::runtime_error("HTTP server ignored the byte-range request");
    } else if (response.statusCode != 206) {
        throw std::runtime_error(QStringLiteral("Unexpected HTTP status: %1").arg(response.statusCode).toStdString());
    } else if (!contentRangeMatches(contentRange, request.offset, last)) {
        throw std::runtime_error("HTTP Content-Range does not match the requested byte range");
    }
    if (bodyBytes != request.length) {
        throw std::runtime_error(QStringLiteral("HTTP range returned %1 bytes; expected %2")
                                     .arg(bodyBytes)
                                     .arg(request.length)
                                     .toStdString());
    }
    if (useCache)
        cache->put(key, response);
    request.context.reportProgress(progress(OperationStage::Completed, 100, response.data.size(), request.length,
                                            QStringLiteral("Cloud byte range downloaded"),
                                            QStringLiteral("cacheHit"), false));
    return response;
}

} // namespace Vantrel::Cloud
