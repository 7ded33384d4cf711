#pragma once

#include "cloud/access/CloudCacheOptions.h"
#include "cloud/access/CloudCacheStatistics.h"
#include "cloud/access/CloudRangeResponse.h"

#include "vantrel.cloud_export.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace Vantrel::Cloud {

class HttpRangeReader;
struct CloudRangeCacheTestAccess;

// Two-tier cache of downloaded byte ranges: a memory LRU and one ".vrc" file per entry
// on disk, evicted oldest-modified first. Thread-safe: one mutex serialises every call.
class VANTREL_CLOUD_EXPORT CloudRangeCache
{
public:
    // Throws std::invalid_argument "Cloud cache limits cannot be negative".
    explicit CloudRangeCache(CloudCacheOptions options = CloudCacheOptions());
    ~CloudRangeCache();
    CloudRangeCache(const CloudRangeCache&) = delete;
    CloudRangeCache& operator=(const CloudRangeCache&) = delete;
    CloudRangeCache(CloudRangeCache&&) = delete;
    CloudRangeCache& operator=(CloudRangeCache&&) = delete;

    // True and the response filled on a hit; false with the response untouched otherwise.
    bool get(const QString& key, CloudRangeResponse& response);
    void put(const QString& key, const CloudRangeResponse& response);
    void remove(const QString& key);
    void clear();

    CloudCacheStatistics statistics() const;
    // After normalisation: directory is the folder in use.
    const CloudCacheOptions& options() const;

    // Full path of the entry file of a key (inside the folder whatever the key holds).
    QString entryFilePath(const QString& key) const;

    // Test seam: milliseconds since the epoch used for storedAt and expiry.
    void setClockForTesting(std::function<qint64()> clock);

private:
    friend class HttpRangeReader;
    friend struct CloudRangeCacheTestAccess; // the download bookkeeping is tested directly

    // False: the caller owns the download of the key. True: another download of it
    // ended while waiting; look in the cache again.
    bool beginFetch(const QString& key);
    void finishFetch(const QString& key);
    // Whether the calling thread itself holds the key's download (a nested event loop
    // of that download is asking again; waiting would never end).
    bool isFetchOwnedByCurrentThread(const QString& key) const;
    void recordCacheTransfer(qint64 bytes);
    void recordNetworkTransfer(qint64 bytes);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Vantrel::Cloud
