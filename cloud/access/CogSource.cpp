#include "cloud/access/CogSource.h"

#include "cloud/access/CloudHttp.h"
#include "cloud/access/CloudProbeMetadata.h"
#include "cloud/access/CloudProgress.h"
#include "cloud/access/CogTiffHeader.h"

#include "core/foundation/operations/OperationProgress.h"
#include "core/foundation/operations/OperationResourceUsage.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Vantrel::Cloud {

using Core::Operations::OperationContext;
using Core::Operations::OperationProgress;
using Core::Operations::OperationResourceUsage;
using Core::Operations::OperationStage;

namespace {

const QString Component = QStringLiteral("Vantrel.Cloud.CogSource");
const QString ViewportMessage = QStringLiteral("Reading COG viewport");
constexpr qint64 Int64Max = std::numeric_limits<qint64>::max();

QList<CogByteRange> mergeRanges(QList<CogByteRange> ranges, qint64 gap)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const CogByteRange& a, const CogByteRange& b) { return a.offset < b.offset; });
    QList<CogByteRange> merged;
    for (const CogByteRange& range : ranges) {
        if (!merged.isEmpty()) {
            CogByteRange& last = merged.last();
            const qint64 end = last.offset + last.length;
            // offset >= last.offset here, and both ends were checked not to overflow.
            if (range.offset - end <= gap) {
                last.length = std::max(end, range.offset + range.length) - last.offset;
                continue;
            }
        }
        merged.append(range);
    }
    return merged;
}

} // namespace

CogSource::CogSource(std::shared_ptr<CloudRangeCache> cache)
    : m_reader(std::make_unique<HttpRangeReader>(std::move(cache)))
{
}

CogSource::~CogSource() = default;

HttpRangeReader& CogSource::rangeReader()
{
    return *m_reader;
}

const HttpRangeReader& CogSource::rangeReader() const
{
    return *m_reader;
}

CogProbeResult CogSource::probe(const QUrl& url, const QHash<QByteArray, QByteArray>& headers) const
{
    CogProbeResult result;
    result.url = url;
    const CloudResourceMetadata metadata = m_reader->inspect(url, headers);
    takeResourceMetadata(metadata, result);

    CloudRangeRequest request;
    request.url = result.url;
    request.offset = 0;
    request.length = 16;
    request.headers = headers;
    const CloudRangeResponse response = m_reader->read(request);

    const CogTiffHeader header = CogTiffHeader::parse(response.data);
    result.byteOrder = header.byteOrder;
    result.bigTiff = header.bigTiff;
    if (!header.rejection.isEmpty()) {
        result.diagnostic = header.rejection;
        return result;
    }
    result.firstIfdOffset = header.firstIfdOffset;
    result.tiffHeaderValid = header.valid;
    result.firstIfdNearStart = header.nearStart;
    result.cloudReadable = header.valid && result.acceptsRanges
        && (result.contentLength < 0 || result.firstIfdOffset < result.contentLength);
    if (!result.acceptsRanges)
        result.diagnostic = QStringLiteral("Server does not advertise HTTP byte-range support.");
    else if (!header.valid)
        result.diagnostic = QStringLiteral("TIFF header contains an invalid first IFD offset.");
    else if (header.nearStart)
        result.diagnostic = QStringLiteral("TIFF is range-readable and its first IFD is near the start.");
    else
        result.diagnostic = QStringLiteral("TIFF is range-readable, but its first IFD is not near the start; COG layout is unlikely.");
    return result;
}

QString CogSource::gdalVirtualPath(const QUrl& url) const
{
    return CloudHttp::vsicurlPath(url, "COG URL must use HTTP or HTTPS");
}

QHash<QByteArray, QByteArray> CogSource::recommendedGdalOptions(qint64 cacheBytes) const
{
    if (cacheBytes < 1)
        throw std::invalid_argument("GDAL COG cache size must be positive");
    return {{"GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR"},
            {"CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".tif,.tiff"},
            {"VSI_CACHE", "FALSE"},
            {"CPL_VSIL_CURL_CACHE_SIZE", QByteArray::number(cacheBytes)}};
}

CogViewportResult CogSource::readViewport(const CogViewportRequest& request) const
{
    if (!request.url.isValid() || request.url.scheme().isEmpty())
        throw std::invalid_argument("COG viewport URL is invalid");
    if (request.ranges.isEmpty())
        throw std::invalid_argument("COG viewport requires at least one byte range");
    if (request.coalesceGapBytes < 0)
        throw std::invalid_argument("COG viewport coalesce gap cannot be negative");
    const QString operationId = CloudHttp::displayUrl(request.url);
    request.context.enforceResourceUsage(OperationResourceUsage(), Component, operationId);

    for (const CogByteRange& range : request.ranges) {
        if (range.offset < 0 || range.length < 1 || range.offset > Int64Max - range.length)
            throw std::invalid_argument("COG viewport contains an invalid byte range");
    }
    const QList<CogByteRange> merged = mergeRanges(request.ranges, request.coalesceGapBytes);

    CogViewportResult result;
    result.overviewLevel = request.overviewLevel;
    result.requestedRanges = int(request.ranges.size());
    result.coalescedRanges = int(merged.size());
    for (const CogByteRange& range : request.ranges) {
        // Overlapping requests count twice and could overflow: saturate.
        if (__builtin_add_overflow(result.requestedBytes, range.length, &result.requestedBytes))
            result.requestedBytes = Int64Max;
    }
    qint64 planned = 0;
    for (const CogByteRange& range : merged)
        planned += range.length; // disjoint ranges inside [0, Int64Max]
    planned = std::max<qint64>(planned, 1);

    OperationResourceUsage usage;
    usage.networkBytes = planned;
    request.context.enforceResourceUsage(usage, Component, operationId);

    OperationProgress start = cloudProgress(OperationStage::Executing, 0, 0, planned, ViewportMessage);
    start.details.insert(QStringLiteral("overviewLevel"), request.overviewLevel);
    start.details.insert(QStringLiteral("rangeCount"), qint64(merged.size()));
    request.context.reportProgress(std::move(start));

    const std::shared_ptr<CloudRangeCache> cache = m_reader->cache();
    QStringList keys;
    QByteArray firstEtag;
    for (const CogByteRange& range : merged) {
        if (request.context.isCancellationRequested())
            throw std::runtime_error("COG viewport request cancelled");
        CloudRangeRequest rangeRequest;
        rangeRequest.url = request.url;
        rangeRequest.headers = request.headers;
        rangeRequest.offset = range.offset;
        rangeRequest.length = range.length;
        rangeRequest.context.cancellationToken = request.context.cancellationToken;
        rangeRequest.context.cancellationCallback = request.context.cancellationCallback;
        rangeRequest.context.resourceBudget = request.context.resourceBudget;
        const CloudRangeResponse response = m_reader->read(rangeRequest);
        keys.append(HttpRangeReader::cacheKey(rangeRequest));

        // Ranges of two versions of the object would decode as corrupt tiles.
        if (!response.etag.isEmpty()) {
            if (firstEtag.isEmpty()) {
                firstEtag = response.etag;
            } else if (response.etag != firstEtag) {
                if (cache) {
                    for (const QString& key : keys)
                        cache->remove(key);
                }
                throw std::runtime_error("COG object changed during the viewport read");
            }
        }

        result.bytesRead += response.data.size();
        if (response.fromCache)
            ++result.cacheHits;
        result.responses.append(response);
        OperationProgress step = cloudProgress(OperationStage::Executing,
                                                  int(std::min<__int128>(__int128(result.bytesRead) * 100 / planned, 99)),
                                                  result.bytesRead, planned, ViewportMessage);
        step.details.insert(QStringLiteral("overviewLevel"), request.overviewLevel);
        step.details.insert(QStringLiteral("cacheHits"), result.cacheHits);
        request.context.reportProgress(std::move(step));
    }

    OperationProgress done = cloudProgress(OperationStage::Completed, 100, result.bytesRead, planned,
                                              QStringLiteral("COG viewport ready"));
    done.details.insert(QStringLiteral("overviewLevel"), request.overviewLevel);
    done.details.insert(QStringLiteral("requestedRanges"), result.requestedRanges);
    done.details.insert(QStringLiteral("coalescedRanges"), result.coalescedRanges);
    done.details.insert(QStringLiteral("cacheHits"), result.cacheHits);
    request.context.reportProgress(std::move(done));
    return result;
}

} // namespace Vantrel::Cloud
