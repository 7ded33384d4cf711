#include "cloud/access/GeoParquetSource.h"

#include "cloud/access/CloudHttp.h"
#include "cloud/access/CloudProbeMetadata.h"

namespace Vantrel::Cloud {

GeoParquetSource::GeoParquetSource(std::shared_ptr<CloudRangeCache> cache)
    : m_reader(std::make_unique<HttpRangeReader>(std::move(cache)))
{
}

GeoParquetSource::~GeoParquetSource() = default;
GeoParquetSource::GeoParquetSource(GeoParquetSource&& other) noexcept = default;
GeoParquetSource& GeoParquetSource::operator=(GeoParquetSource&& other) noexcept = default;

HttpRangeReader& GeoParquetSource::rangeReader()
{
    return *m_reader;
}

const HttpRangeReader& GeoParquetSource::rangeReader() const
{
    return *m_reader;
}

GeoParquetProbeResult GeoParquetSource::probe(const QUrl& url, const QHash<QByteArray, QByteArray>& headers) const
{
    GeoParquetProbeResult result;
    const CloudResourceMetadata metadata = m_reader->inspect(url, headers);
    takeResourceMetadata(metadata, result);
    if (result.contentLength < 8) {
        result.diagnostic = QStringLiteral("Object is too small to be a Parquet file.");
        return result;
    }
    auto marker = [&](qint64 offset) {
        CloudRangeRequest request;
        request.url = url;
        request.offset = offset;
        request.length = 4;
        request.headers = headers;
        return m_reader->read(request).data == "PAR1";
    };
    result.headerValid = marker(0);
    result.footerValid = marker(result.contentLength - 4);
    result.cloudReadable = result.acceptsRanges && result.headerValid && result.footerValid;
    result.diagnostic = result.cloudReadable
        ? QStringLiteral("GeoParquet is range-readable and has valid Parquet boundary markers.")
        : QStringLiteral("GeoParquet requires HTTP byte ranges and valid PAR1 header/footer markers.");
    return result;
}

QString GeoParquetSource::gdalVirtualPath(const QUrl& url) const
{
    return CloudHttp::vsicurlPath(url, "Cloud object URL must use HTTP or HTTPS");
}

} // namespace Vantrel::Cloud
