#pragma once

#include "cloud/access/CloudRangeCache.h"
#include "cloud/access/GeoParquetProbeResult.h"
#include "cloud/access/HttpRangeReader.h"

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

namespace Vantrel::Cloud {

// A GeoParquet object behind an http(s) URL: range support and the "PAR1" markers.
// The footer length is never read, so nothing is sized from the object's data.
class VANTREL_CLOUD_EXPORT GeoParquetSource
{
public:
    explicit GeoParquetSource(std::shared_ptr<CloudRangeCache> cache = nullptr);
    ~GeoParquetSource();
    GeoParquetSource(GeoParquetSource&& other) noexcept;
    GeoParquetSource& operator=(GeoParquetSource&& other) noexcept;
    GeoParquetSource(const GeoParquetSource&) = delete;
    GeoParquetSource& operator=(const GeoParquetSource&) = delete;

    GeoParquetProbeResult probe(const QUrl& url, const QHash<QByteArray, QByteArray>& headers) const;
    QString gdalVirtualPath(const QUrl& url) const;

    HttpRangeReader& rangeReader();
    const HttpRangeReader& rangeReader() const;

private:
    std::unique_ptr<HttpRangeReader> m_reader;
};

} // namespace Vantrel::Cloud
