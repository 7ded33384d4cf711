#include "cloud/access/PmTilesSource.h"

#include "cloud/access/CloudHttp.h"
#include "cloud/access/CloudProbeMetadata.h"
#include "cloud/access/PmTilesHeader.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace Vantrel::Cloud {

namespace {

const QByteArray PmTilesContentType = "application/vnd.pmtiles";

QFileInfo existingFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw std::invalid_argument("PMTiles local archive does not exist");
    return info;
}

} // namespace

PmTilesSource::PmTilesSource(std::shared_ptr<CloudRangeCache> cache)
    : m_reader(std::make_unique<HttpRangeReader>(std::move(cache)))
{
}

PmTilesSource::~PmTilesSource() = default;
PmTilesSource::PmTilesSource(PmTilesSource&& other) noexcept = default;
PmTilesSource& PmTilesSource::operator=(PmTilesSource&& other) noexcept = default;

HttpRangeReader& PmTilesSource::rangeReader()
{
    return *m_reader;
}

const HttpRangeReader& PmTilesSource::rangeReader() const
{
    return *m_reader;
}

bool PmTilesSource::isRemote(const QString& pathOrUrl)
{
    const QUrl url(pathOrUrl, QUrl::TolerantMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

PmTilesProbeResult PmTilesSource::probe(const QUrl& url, const QHash<QByteArray, QByteArray>& headers) const
{
    return probe(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)), headers);
}

PmTilesProbeResult PmTilesSource::probe(const QString& pathOrUrl, const QHash<QByteArray, QByteArray>& headers) const
{
    PmTilesProbeResult result;
    result.remote = isRemote(pathOrUrl);
    if (result.remote) {
        const CloudResourceMetadata metadata = m_reader->inspect(QUrl(pathOrUrl, QUrl::TolerantMode), headers);
        takeResourceMetadata(metadata, result);
    } else {
        const QFileInfo info = existingFile(pathOrUrl);
        result.url = QUrl::fromLocalFile(info.absoluteFilePath());
        result.contentLength = info.size();
        result.contentType = PmTilesContentType;
        result.acceptsRanges = true;
    }

    const CloudRangeResponse header = readRange(pathOrUrl, 0, PmTilesHeader::Size, headers);
    result.acceptsRanges = result.acceptsRanges || header.acceptsRanges;
    if (result.contentLength < PmTilesHeader::Size && header.totalSize >= PmTilesHeader::Size)
        result.contentLength = header.totalSize;
    if (result.contentLength < PmTilesHeader::Size) {
        result.diagnostic = QStringLiteral("Object is too small to contain a PMTiles v3 header.");
        return result;
    }
    PmTilesHeader::apply(header.data, result.contentLength, result);
    result.cloudReadable = result.acceptsRanges && result.headerValid;
    result.diagnostic = result.cloudReadable
        ? QStringLiteral("PMTiles v3 %1 archive is %2 range-readable; directory offsets are valid.")
              .arg(result.tileKind, result.remote ? QStringLiteral("HTTP") : QStringLiteral("local"))
        : QStringLiteral("PMTiles requires HTTP byte ranges and a valid v3 archive header.");
    return result;
}

CloudRangeResponse PmTilesSource::readRange(const QString& pathOrUrl, qint64 offset, qint64 length,
                                            const QHash<QByteArray, QByteArray>& headers) const
{
    CloudRangeRequest request;
    request.offset = offset;
    request.length = length;
    request.headers = headers;
    if (isRemote(pathOrUrl)) {
        request.url = QUrl(pathOrUrl, QUrl::TolerantMode);
        return m_reader->read(request);
    }

    const QFileInfo info = existingFile(pathOrUrl);
    const qint64 size = info.size();
    if (offset < 0 || length <= 0 || offset > size || length > size - offset)
        throw std::invalid_argument("PMTiles local range is out of bounds");
    request.url = QUrl::fromLocalFile(info.absoluteFilePath());
    const QString key = HttpRangeReader::cacheKey(request);
    const std::shared_ptr<CloudRangeCache> cache = m_reader->cache();
    CloudRangeResponse response;
    if (cache && cache->get(key, response))
        return response;

    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        throw std::runtime_error("PMTiles local range could not be opened");
    response.data = file.read(length);
    if (response.data.size() != length)
        throw std::runtime_error("PMTiles local range was truncated");
    response.offset = offset;
    response.totalSize = size;
    response.statusCode = 200;
    response.contentType = PmTilesContentType;
    response.acceptsRanges = true;
    if (cache)
        cache->put(key, response);
    return response;
}

QString PmTilesSource::gdalPath(const QString& pathOrUrl) const
{
    if (isRemote(pathOrUrl))
        return gdalVirtualPath(QUrl(pathOrUrl, QUrl::TolerantMode));
    return QFileInfo(pathOrUrl).absoluteFilePath();
}

QString PmTilesSource::gdalVirtualPath(const QUrl& url) const
{
    return CloudHttp::vsicurlPath(url, "Cloud object URL must use HTTP or HTTPS");
}

CloudCacheStatistics PmTilesSource::cacheStatistics() const
{
    const std::shared_ptr<CloudRangeCache> cache = m_reader->cache();
    return cache ? cache->statistics() : CloudCacheStatistics();
}

} // namespace Vantrel::Cloud
