#pragma once

#include "cloud/access/CloudRangeCache.h"
#include "cloud/access/StacCogLayer.h"
#include "cloud/access/StacItem.h"
#include "cloud/access/StacSearchRequest.h"
#include "cloud/access/StacSearchResult.h"

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

namespace Vantrel::Cloud {

// Searches a STAC API page by page, keeping response bodies in the range cache, and turns
// an item's COG asset into a layer record. Calls block in a nested event loop.
class VANTREL_CLOUD_EXPORT StacClient
{
public:
    // Throws std::invalid_argument "STAC catalog URL is invalid". A null cache gives a
    // fresh default cache owned by this client.
    explicit StacClient(const QUrl& catalogUrl, std::shared_ptr<CloudRangeCache> cache = nullptr);
    ~StacClient();
    StacClient(const StacClient&) = delete;
    StacClient& operator=(const StacClient&) = delete;

    QUrl catalogUrl() const;
    void setCatalogUrl(const QUrl& url);
    QHash<QByteArray, QByteArray> headers() const;
    void setHeaders(const QHash<QByteArray, QByteArray>& headers);
    int timeoutMilliseconds() const;
    void setTimeoutMilliseconds(int milliseconds);

    StacSearchResult search(const StacSearchRequest& request) const;
    StacSearchResult fetchPage(const QUrl& url) const;
    StacSearchResult fetchNext(const StacSearchResult& result) const;

    // Relative links and asset hrefs are resolved against pageUrl.
    static StacSearchResult parseItemCollection(const QByteArray& json, const QUrl& pageUrl);

    // The named asset, or the best-scoring COG asset when assetKey is empty.
    StacCogLayer cogLayer(const StacItem& item, const QString& assetKey) const;

    // Score of an asset for cogLayer's choice: -1 unless it is an http(s) COG candidate.
    static int assetScore(const QString& key, const StacAsset& asset);
    static bool isCogCandidate(const StacAsset& asset);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Vantrel::Cloud
