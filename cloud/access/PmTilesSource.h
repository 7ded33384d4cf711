#pragma once

#include "cloud/access/CloudCacheStatistics.h"
#include "cloud/access/CloudRangeCache.h"
#include "cloud/access/CloudRangeResponse.h"
#include "cloud/access/HttpRangeReader.h"
#include "cloud/access/PmTilesProbeResult.h"

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

namespace Vantrel::Cloud {

// A PMTiles archive given as a local path or an http(s) URL: header probe, range reads
// through the shared cache (local ranges too, keyed by the file URL) and GDAL paths.
class VANTREL_CLOUD_EXPORT PmTilesSource
{
public:
    explicit PmTilesSource(std::shared_ptr<CloudRangeCache> cache = nullptr);
    ~PmTilesSource();
    PmTilesSource(PmTilesSource&& other) noexcept;
    PmTilesSource& operator=(PmTilesSource&& other) noexcept;
    PmTilesSource(const PmTilesSource&) = delete;
    PmTilesSource& operator=(const PmTilesSource&) = delete;

    PmTilesProbeResult probe(const QString& pathOrUrl, const QHash<QByteArray, QByteArray>& headers) const;
    PmTilesProbeResult probe(const QUrl& url, const QHash<QByteArray, QByteArray>& headers) const;

    CloudRangeResponse readRange(const QString& pathOrUrl, qint64 offset, qint64 length,
                                 const QHash<QByteArray, QByteArray>& headers) const;

    // A remote archive gives its "/vsicurl/" path, anything else the absolute file path.
    QString gdalPath(const QString& pathOrUrl) const;
    QString gdalVirtualPath(const QUrl& url) const;

    CloudCacheStatistics cacheStatistics() const;

    HttpRangeReader& rangeReader();
    const HttpRangeReader& rangeReader() const;

    // Whether the text is an http(s) URL (else a local path).
    static bool isRemote(const QString& pathOrUrl);

private:
    std::unique_ptr<HttpRangeReader> m_reader;
};

} // namespace Vantrel::Cloud
