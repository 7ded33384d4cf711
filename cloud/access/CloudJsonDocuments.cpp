#include "cloud/access/CloudJsonDocuments.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <limits>
#include <stdexcept>

namespace Vantrel::Cloud {

namespace {

QString latin1(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

QString encoded(const QUrl& url)
{
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

// Values beyond the signed range cannot be JSON integers here; they keep their magnitude.
QJsonValue unsigned64(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return QJsonValue(qint64(value));
    return QJsonValue(double(value));
}

// An integer member: 0 for a non-number or a number with a fraction.
qint64 integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::trunc(number) != number || std::abs(number) > 9.2e18)
        return 0;
    return value.toInteger();
}

QJsonArray stringArray(const QStringList& strings)
{
    return QJsonArray::fromStringList(strings);
}

QJsonArray numberArray(const QList<double>& numbers)
{
    QJsonArray array;
    for (double v : numbers)
        array.append(v);
    return array;
}

// The members every probe document shares, after the fields every probe result shares.
template <typename ProbeResult>
QJsonObject sharedProbeMembers(const ProbeResult& r)
{
    return QJsonObject{{QLatin1String("url"), encoded(r.url)},
                       {QLatin1String("contentLength"), r.contentLength},
                       {QLatin1String("etag"), latin1(r.etag)},
                       {QLatin1String("contentType"), latin1(r.contentType)},
                       {QLatin1String("acceptsRanges"), r.acceptsRanges},
                       {QLatin1String("cloudReadable"), r.cloudReadable},
                       {QLatin1String("diagnostic"), r.diagnostic}};
}

void insertAll(QJsonObject& target, std::initializer_list<std::pair<const char*, QJsonValue>> members)
{
    for (const auto& member : members)
        target.insert(QLatin1String(member.first), member.second);
}

QJsonObject assetObject(const StacAsset& asset)
{
    QJsonObject object = asset.raw;
    object.insert(QLatin1String("href"), encoded(asset.href));
    object.insert(QLatin1String("title"), asset.title);
    object.insert(QLatin1String("description"), asset.description);
    object.insert(QLatin1String("mediaType"), asset.mediaType);
    object.insert(QLatin1String("roles"), stringArray(asset.roles));
    return object;
}

QJsonObject itemObject(const StacItem& item)
{
    QJsonObject assets;
    for (auto it = item.assets.cbegin(); it != item.assets.cend(); ++it)
        assets.insert(it.key(), assetObject(it.value()));
    return QJsonObject{{QLatin1String("id"), item.id},
                       {QLatin1String("collection"), item.collection},
                       {QLatin1String("bbox"), numberArray(item.bbox)},
                       {QLatin1String("geometry"), item.geometry},
                       {QLatin1String("properties"), item.properties},
                       {QLatin1String("assets"), assets},
                       {QLatin1String("links"), item.links},
                       {QLatin1String("raw"), item.raw}};
}

} // namespace

QJsonObject CloudJsonDocuments::readObject(const QString& text, const char* message)
{
    if (text.isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::invalid_argument(message);
    return document.object();
}

CloudCacheOptions CloudJsonDocuments::cacheOptions(const QJsonObject& object)
{
    CloudCacheOptions options;
    auto integer = [&](const char* key, qint64& field) {
        if (object.contains(QLatin1String(key)))
            field = integerOf(object.value(QLatin1String(key)));
    };
    auto flag = [&](const char* key, bool& field) {
        if (object.contains(QLatin1String(key)))
            field = object.value(QLatin1String(key)).toBool(false);
    };
    if (object.contains(QLatin1String("directory")))
        options.directory = object.value(QLatin1String("directory")).toString();
    integer("maximumMemoryBytes", options.maximumMemoryBytes);
    integer("maximumDiskBytes", options.maximumDiskBytes);
    integer("maximumAgeSeconds", options.maximumAgeSeconds);
    flag("memoryEnabled", options.memoryEnabled);
    flag("diskEnabled", options.diskEnabled);
    return options;
}

QHash<QByteArray, QByteArray> CloudJsonDocuments::headers(const QJsonObject& object)
{
    QHash<QByteArray, QByteArray> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key().toUtf8(), it.value().toString().toUtf8());
    return out;
}

StacSearchRequest CloudJsonDocuments::searchRequest(const QJsonObject& object)
{
    StacSearchRequest request;
    for (const QJsonValue& v : object.value(QLatin1String("collections")).toArray())
        request.collections.append(v.toString());
    for (const QJsonValue& v : object.value(QLatin1String("bbox")).toArray())
        request.bbox.append(v.toDouble(0.0));
    request.intersects = object.value(QLatin1String("intersects")).toObject();
    request.datetime = object.value(QLatin1String("datetime")).toString();
    if (object.contains(QLatin1String("limit"))) {
        const qint64 limit = integerOf(object.value(QLatin1String("limit")));
        // Out-of-range limits must not wrap into a valid page size.
        request.limit = limit > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                      : limit < 0 ? 0 : int(limit);
    }
    request.query = object.value(QLatin1String("query")).toObject();
    request.filter = object.value(QLatin1String("filter")).toObject();
    request.filterLanguage = object.value(QLatin1String("filterLanguage")).toString();
    return request;
}

QString CloudJsonDocuments::write(const QJsonObject& object)
{
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact));
}

QJsonObject CloudJsonDocuments::statistics(const CloudCacheStatistics& s)
{
    return QJsonObject{{QLatin1String("memoryHits"), s.memoryHits},
                       {QLatin1String("diskHits"), s.diskHits},
                       {QLatin1String("misses"), s.misses},
                       {QLatin1String("writes"), s.writes},
                       {QLatin1String("evictions"), s.evictions},
                       {QLatin1String("networkRequests"), s.networkRequests},
                       {QLatin1String("networkBytes"), s.networkBytes},
                       {QLatin1String("cacheBytesServed"), s.cacheBytesServed},
                       {QLatin1String("memoryBytes"), s.memoryBytes},
                       {QLatin1String("diskBytes"), s.diskBytes}};
}

QJsonObject CloudJsonDocuments::cogProbe(const CogProbeResult& r)
{
    QJsonObject object = sharedProbeMembers(r);
    insertAll(object, {{"firstIfdOffset", r.firstIfdOffset},
                       {"byteOrder", latin1(r.byteOrder)},
                       {"tiffHeaderValid", r.tiffHeaderValid},
                       {"bigTiff", r.bigTiff},
                       {"firstIfdNearStart", r.firstIfdNearStart}});
    return object;
}

QJsonObject CloudJsonDocuments::pmTilesProbe(const PmTilesProbeResult& r)
{
    QJsonObject object = sharedProbeMembers(r);
    insertAll(object, {{"headerValid", r.headerValid},
                       {"specificationVersion", r.specificationVersion},
                       {"rootDirectoryOffset", unsigned64(r.rootDirectoryOffset)},
                       {"rootDirectoryLength", unsigned64(r.rootDirectoryLength)},
                       {"metadataOffset", unsigned64(r.metadataOffset)},
                       {"metadataLength", unsigned64(r.metadataLength)},
                       {"tileDataOffset", unsigned64(r.tileDataOffset)},
                       {"tileDataLength", unsigned64(r.tileDataLength)},
                       {"minimumZoom", r.minimumZoom},
                       {"maximumZoom", r.maximumZoom},
                       {"tileType", r.tileType},
                       {"tileKind", r.tileKind},
                       {"remote", r.remote}});
    return object;
}

QJsonObject CloudJsonDocuments::geoParquetProbe(const GeoParquetProbeResult& r)
{
    QJsonObject object = sharedProbeMembers(r);
    insertAll(object, {{"headerValid", r.headerValid}, {"footerValid", r.footerValid}});
    return object;
}

QJsonObject CloudJsonDocuments::stacSearch(const StacSearchResult& r)
{
    QJsonArray items;
    for (const StacItem& item : r.items)
        items.append(itemObject(item));
    return QJsonObject{{QLatin1String("items"), items},
                       {QLatin1String("nextPage"), r.nextPage.isValid() ? encoded(r.nextPage) : QString()},
                       {QLatin1String("nextMethod"), latin1(r.nextMethod)},
                       {QLatin1String("nextBody"), r.nextBody},
                       {QLatin1String("matched"), r.matched},
                       {QLatin1String("returned"), r.returned},
                       {QLatin1String("raw"), r.raw}};
}

QJsonObject CloudJsonDocuments::stacCogLayer(const StacCogLayer& l)
{
    QJsonObject headers;
    for (auto it = l.requestHeaders.cbegin(); it != l.requestHeaders.cend(); ++it)
        headers.insert(latin1(it.key()), latin1(it.value()));
    return QJsonObject{{QLatin1String("itemId"), l.itemId},
                       {QLatin1String("collection"), l.collection},
                       {QLatin1String("assetKey"), l.assetKey},
                       {QLatin1String("sourceUrl"), encoded(l.sourceUrl)},
                       {QLatin1String("gdalVirtualPath"), l.gdalVirtualPath},
                       {QLatin1String("title"), l.title},
                       {QLatin1String("mediaType"), l.mediaType},
                       {QLatin1String("roles"), stringArray(l.roles)},
                       {QLatin1String("bbox"), numberArray(l.bbox)},
                       {QLatin1String("geometry"), l.geometry},
                       {QLatin1String("itemProperties"), l.itemProperties},
                       {QLatin1String("assetMetadata"), l.assetMetadata},
                       {QLatin1String("requestHeaders"), headers}};
}

} // namespace Vantrel::Cloud
