#pragma once

#include "cloud/access/CloudRangeCache.h"
#include "cloud/access/CogSource.h"
#include "cloud/access/GeoParquetSource.h"
#include "cloud/access/PmTilesSource.h"

#include <QByteArray>
#include <QHash>

#include <memory>

namespace Vantrel::Cloud {

// What a C client handle owns. Members are destroyed in reverse order: headers, the
// PMTiles, GeoParquet and COG sources, then this handle's share of the cache.
struct CloudClient
{
    std::shared_ptr<CloudRangeCache> cache;
    CogSource cog;
    GeoParquetSource geoParquet;
    PmTilesSource pmTiles;
    QHash<QByteArray, QByteArray> headers;
    int timeoutMilliseconds = 30000;

    explicit CloudClient(std::shared_ptr<CloudRangeCache> sharedCache)
        : cache(std::move(sharedCache)), cog(cache), geoParquet(cache), pmTiles(cache)
    {
    }
};

} // namespace Vantrel::Cloud
