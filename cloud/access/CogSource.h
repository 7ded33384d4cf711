#pragma once

#include "cloud/access/CloudRangeCache.h"
#include "cloud/access/CogProbeResult.h"
#include "cloud/access/CogViewportRequest.h"
#include "cloud/access/CogViewportResult.h"
#include "cloud/access/HttpRangeReader.h"

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

namespace Vantrel::Cloud {

// A Cloud Optimized GeoTIFF behind an http(s) URL: probe, coalesced viewport reads,
// and the GDAL path and options for it. Decodes no pixels.
class VANTREL_CLOUD_EXPORT CogSource
{
public:
    explicit CogSource(std::shared_ptr<CloudRangeCache> cache = nullptr);
    ~CogSource();
    CogSource(const CogSource&) = delete;
    CogSource& operator=(const CogSource&) = delete;

    HttpRangeReader& rangeReader();
    const HttpRangeReader& rangeReader() const;

    // HEAD plus the first 16 bytes; problems of the data are reported in the result.
    CogProbeResult probe(const QUrl& url, const QHash<QByteArray, QByteArray>& headers) const;

    // "/vsicurl/" + the fully encoded URL. Throws for anything but http(s).
    QString gdalVirtualPath(const QUrl& url) const;

    // Sorts and merges the ranges, then reads the merged ranges one by one.
    CogViewportResult readViewport(const CogViewportRequest& request) const;

    QHash<QByteArray, QByteArray> recommendedGdalOptions(qint64 cacheBytes) const;

private:
    std::unique_ptr<HttpRangeReader> m_reader;
};

} // namespace Vantrel::Cloud
