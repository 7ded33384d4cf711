#pragma once

#include "cloud/access/CloudCacheOptions.h"
#include "cloud/access/CloudCacheStatistics.h"
#include "cloud/access/CogProbeResult.h"
#include "cloud/access/GeoParquetProbeResult.h"
#include "cloud/access/PmTilesProbeResult.h"
#include "cloud/access/StacCogLayer.h"
#include "cloud/access/StacSearchRequest.h"
#include "cloud/access/StacSearchResult.h"

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

namespace Vantrel::Cloud {

// The JSON documents of the cloud C functions: compact, keys in ascending order, URLs fully
// encoded, byte fields as Latin-1, 64-bit values as integers.
class VANTREL_CLOUD_EXPORT CloudJsonDocuments
{
public:
    // Empty text gives an empty object; anything but an object throws std::invalid_argument(message).
    static QJsonObject readObject(const QString& text, const char* message);

    static CloudCacheOptions cacheOptions(const QJsonObject& object);
    static QHash<QByteArray, QByteArray> headers(const QJsonObject& object);
    static StacSearchRequest searchRequest(const QJsonObject& object);

    static QString write(const QJsonObject& object);
    static QJsonObject statistics(const CloudCacheStatistics& statistics);
    static QJsonObject cogProbe(const CogProbeResult& result);
    static QJsonObject pmTilesProbe(const PmTilesProbeResult& result);
    static QJsonObject geoParquetProbe(const GeoParquetProbeResult& result);
    static QJsonObject stacSearch(const StacSearchResult& result);
    static QJsonObject stacCogLayer(const StacCogLayer& layer);
};

} // namespace Vantrel::Cloud
