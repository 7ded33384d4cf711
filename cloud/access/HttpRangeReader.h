#pragma once

#include "cloud/access/CloudRangeCache.h"
#include "cloud/access/CloudRangeRequest.h"
#include "cloud/access/CloudRangeResponse.h"
#include "cloud/access/CloudResourceMetadata.h"

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

namespace Vantrel::Cloud {

// Reads byte ranges of http(s) objects through a shared range cache, validating every
// reply strictly. Calls block the calling thread in a nested event loop; see THREADING.md.
class VANTREL_CLOUD_EXPORT HttpRangeReader
{
public:
    // A null cache gives a fresh cache with default options.
    explicit HttpRangeReader(std::shared_ptr<CloudRangeCache> cache = nullptr);
    ~HttpRangeReader();
    HttpRangeReader(const HttpRangeReader&) = delete;
    HttpRangeReader& operator=(const HttpRangeReader&) = delete;
    HttpRangeReader(HttpRangeReader&&) = delete;
    HttpRangeReader& operator=(HttpRangeReader&&) = delete;

    std::shared_ptr<CloudRangeCache> cache() const;
    // Null turns caching, download de-duplication and counting off.
    void setCache(std::shared_ptr<CloudRangeCache> cache);

    int timeoutMilliseconds() const;
    // Throws std::invalid_argument "HTTP timeout must be positive" below 1.
    void setTimeoutMilliseconds(int milliseconds);

    QByteArray userAgent() const;
    void setUserAgent(const QByteArray& userAgent);

    // Hex SHA-256 of the URL, the range and the headers (names lower-cased).
    static QString cacheKey(const CloudRangeRequest& request);

    // HEAD request; any status that is not an error yields metadata.
    CloudResourceMetadata inspect(const QUrl& url, const QHash<QByteArray, QByteArray>& headers) const;

    CloudRangeResponse read(const CloudRangeRequest& request) const;
    CloudRangeResponse read(const QUrl& url, qint64 offset, qint64 length) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Vantrel::Cloud
