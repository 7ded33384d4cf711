#include "cloud/access/StacClient.h"

#include "cloud/access/CloudHttp.h"
#include "cloud/access/CloudHttpExchange.h"
#include "cloud/access/HttpRangeReader.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkRequest>

#include <stdexcept>

namespace Vantrel::Cloud {

namespace {

// A server streaming without end would otherwise fill memory before the time-out.
constexpr qint64 MaximumBodyBytes = 64ll * 1024 * 1024;

QList<double> numbers(const QJsonValue& value)
{
    QList<double> out;
    for (const QJsonValue& v : value.toArray())
        out.append(v.toDouble(0.0));
    return out;
}

StacAsset parseAsset(const QJsonObject& object, const QUrl& pageUrl)
{
    StacAsset asset;
    const QUrl href(object.value(QLatin1String("href")).toString(), QUrl::TolerantMode);
    asset.href = href.isRelative() ? pageUrl.resolved(href) : href;
    asset.title = object.value(QLatin1String("title")).toString();
    asset.description = object.value(QLatin1String("description")).toString();
    asset.mediaType = object.value(QLatin1String("type")).toString();
    for (const QJsonValue& role : object.value(QLatin1String("roles")).toArray())
        asset.roles.append(role.toString());
    asset.raw = object;
    return asset;
}

StacItem parseItem(const QJsonObject& object, const QUrl& pageUrl)
{
    StacItem item;
    item.id = object.value(QLatin1String("id")).toString();
    item.collection = object.value(QLatin1String("collection")).toString();
    item.bbox = numbers(object.value(QLatin1String("bbox")));
    item.geometry = object.value(QLatin1String("geometry")).toObject();
    item.properties = object.value(QLatin1String("properties")).toObject();
    const QJsonObject assets = object.value(QLatin1String("assets")).toObject();
    for (auto it = assets.begin(); it != assets.end(); ++it)
        item.assets.insert(it.key(), parseAsset(it.value().toObject(), pageUrl));
    item.links = object.value(QLatin1String("links")).toArray();
    item.raw = object;
    return item;
}

QByteArray compact(const QJsonObject& object)
{
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact);
}

} // namespace

struct StacClient::Private
{
    QUrl catalogUrl;
    int timeoutMilliseconds = 30000;
    QHash<QByteArray, QByteArray> headers;
    std::shared_ptr<CloudRangeCache> cache;

    QByteArray exchange(const QByteArray& method, const QUrl& url, const QByteArray& body) const
    {
        if (!CloudHttp::isHttpUrl(url))
            throw std::invalid_argument("Cloud URL is invalid");
        CloudHttp::checkHeaders(headers);

        CloudRangeRequest keyRequest;
        keyRequest.url = url;
        keyRequest.offset = 0;
        keyRequest.length = body.size();
        keyRequest.headers.insert("x-vantrel-method", method);
        keyRequest.headers.insert("x-vantrel-body", body);
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            keyRequest.headers.insert(it.key(), it.value());
        const QString key = HttpRangeReader::cacheKey(keyRequest);
        CloudRangeResponse cached;
        if (cache && cache->get(key, cached))
            return cached.data;

        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Accept", "application/geo+json, application/json");
        request.setRawHeader("User-Agent", "Vantrel.Cloud/1");
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            request.setRawHeader(it.key(), it.value());
        CloudHttpExchange::Options options;
        options.timeoutMilliseconds = timeoutMilliseconds;
        options.bodyLimit = MaximumBodyBytes;
        options.timeoutMessage = "STAC request timed out";
        const bool post = method == "POST";
        const CloudHttpExchange::Result result = CloudHttpExchange::run(
            request, post ? CloudHttpExchange::Verb::Post : CloudHttpExchange::Verb::Get, post ? body : QByteArray(), options);
        auto fail = [&](const QString& text) {
            throw std::runtime_error(
                QStringLiteral("STAC request failed (%1): %2").arg(result.statusCode).arg(text).toStdString());
        };
        if (result.failed)
            fail(result.errorText);
        if (result.statusCode < 200 || result.statusCode > 299)
            fail(QStringLiteral("HTTP status %1").arg(result.statusCode));
        if (result.overflowed)
            fail(QStringLiteral("response body exceeds 64 MiB"));

        CloudRangeResponse response;
        response.data = result.body;
        response.offset = 0;
        response.totalSize = result.body.size();
        response.statusCode = result.statusCode;
        response.contentType = result.header("content-type");
        if (cache)
            cache->put(key, response);
        return result.body;
    }
};

StacClient::StacClient(const QUrl& catalogUrl, std::shared_ptr<CloudRangeCache> cache)
    : d(std::make_unique<Private>())
{
    setCatalogUrl(catalogUrl);
    d->cache = cache ? std::move(cache) : std::make_shared<CloudRangeCache>();
}

StacClient::~StacClient() = default;

QUrl StacClient::catalogUrl() const
{
    return d->catalogUrl;
}

void StacClient::setCatalogUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        throw std::invalid_argument("STAC catalog URL is invalid");
    d->catalogUrl = url;
}

QHash<QByteArray, QByteArray> StacClient::headers() const
{
    return d->headers;
}

void StacClient::setHeaders(const QHash<QByteArray, QByteArray>& headers)
{
    d->headers = headers;
}

int StacClient::timeoutMilliseconds() const
{
    return d->timeoutMilliseconds;
}

void StacClient::setTimeoutMilliseconds(int milliseconds)
{
    if (milliseconds < 1)
        throw std::invalid_argument("STAC timeout must be positive");
    d->timeoutMilliseconds = milliseconds;
}

StacSearchResult StacClient::search(const StacSearchRequest& request) const
{
    if (request.limit < 1)
        throw std::invalid_argument("STAC search limit must be positive");
    if (!request.bbox.isEmpty() && request.bbox.size() != 4 && request.bbox.size() != 6)
        throw std::invalid_argument("STAC bbox must contain four or six coordinates");
    if (!request.bbox.isEmpty() && !request.intersects.isEmpty())
        throw std::invalid_argument("STAC search cannot contain both bbox and intersects");

    QJsonObject body;
    if (!request.collections.isEmpty())
        body.insert(QLatin1String("collections"), QJsonArray::fromStringList(request.collections));
    if (!request.bbox.isEmpty()) {
        QJsonArray bbox;
        for (double v : request.bbox)
            bbox.append(v);
        body.insert(QLatin1String("bbox"), bbox);
    }
    if (!request.intersects.isEmpty())
        body.insert(QLatin1String("intersects"), request.intersects);
    if (!request.datetime.isEmpty())
        body.insert(QLatin1String("datetime"), request.datetime);
    body.insert(QLatin1String("limit"), request.limit);
    if (!request.query.isEmpty())
        body.insert(QLatin1String("query"), request.query);
    if (!request.filter.isEmpty())
        body.insert(QLatin1String("filter"), request.filter);
    if (!request.filterLanguage.isEmpty())
        body.insert(QLatin1String("filter-lang"), request.filterLanguage);

    QUrl url = d->catalogUrl;
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("search"), QUrl::DecodedMode);
    return parseItemCollection(d->exchange("POST", url, compact(body)), url);
}

StacSearchResult StacClient::fetchPage(const QUrl& url) const
{
    if (!url.isValid())
        throw std::invalid_argument("STAC page URL is invalid");
    return parseItemCollection(d->exchange("GET", url, QByteArray()), url);
}

StacSearchResult StacClient::fetchNext(const StacSearchResult& result) const
{
    if (!result.nextPage.isValid())
        throw std::invalid_argument("STAC result does not contain a next page");
    const QByteArray method = result.nextMethod.toUpper();
    if (method != "GET" && method != "POST")
        throw std::invalid_argument("STAC next-page method must be GET or POST");
    const QByteArray body = method == "POST" ? compact(result.nextBody) : QByteArray();
    return parseItemCollection(d->exchange(method, result.nextPage, body), result.nextPage);
}

StacSearchResult StacClient::parseItemCollection(const QByteArray& json, const QUrl& pageUrl)
{
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error(QStringLiteral("Invalid STAC JSON: %1").arg(error.errorString()).toStdString());

    StacSearchResult result;
    result.raw = document.object();
    const QJsonArray features = result.raw.value(QLatin1String("features")).toArray();
    result.items.reserve(features.size());
    for (const QJsonValue& feature : features)
        result.items.append(parseItem(feature.toObject(), pageUrl));
    const QJsonObject context = result.raw.value(QLatin1String("context")).toObject();
    result.matched = context.contains(QLatin1String("matched"))
        ? context.value(QLatin1String("matched")).toInteger() : -1;
    result.returned = context.contains(QLatin1String("returned"))
        ? context.value(QLatin1String("returned")).toInteger() : qint64(result.items.size());

    const bool webPage = CloudHttp::isHttpUrl(pageUrl);
    for (const QJsonValue& value : result.raw.value(QLatin1String("links")).toArray()) {
        const QJsonObject link = value.toObject();
        if (link.value(QLatin1String("rel")).toString() != QLatin1String("next"))
            continue;
        const QUrl next = pageUrl.resolved(QUrl(link.value(QLatin1String("href")).toString(), QUrl::TolerantMode));
        // A page from the web may not send the client to a local file or another scheme.
        if (webPage && !CloudHttp::isHttpUrl(next))
            break;
        result.nextPage = next;
        const QJsonValue method = link.value(QLatin1String("method"));
        result.nextMethod = method.isString() ? method.toString().toLatin1().toUpper() : QByteArray("GET");
        result.nextBody = link.value(QLatin1String("body")).toObject();
        break;
    }
    return result;
}

bool StacClient::isCogCandidate(const StacAsset& asset)
{
    if (!asset.href.isValid()
        || (asset.href.scheme() != QLatin1String("http") && asset.href.scheme() != QLatin1String("https")))
        return false;
    const QString path = asset.href.path(QUrl::FullyDecoded).toLower();
    return asset.mediaType.toLower().contains(QLatin1String("tiff")) || path.endsWith(QLatin1String(".tif"))
        || path.endsWith(QLatin1String(".tiff"));
}

int StacClient::assetScore(const QString& key, const StacAsset& asset)
{
    if (!isCogCandidate(asset))
        return -1;
    const bool data = asset.roles.contains(QStringLiteral("data"), Qt::CaseInsensitive);
    const bool visual = asset.roles.contains(QStringLiteral("visual"), Qt::CaseInsensitive);
    int score = data && visual ? 60 : data ? 40 : visual ? 20 : 0;
    if (asset.mediaType.toLower().contains(QLatin1String("cloud-optimized")))
        score += 30;
    const QString lowerKey = key.toLower();
    if (lowerKey == QLatin1String("data") || lowerKey == QLatin1String("visual"))
        score += 10;
    return score;
}

StacCogLayer StacClient::cogLayer(const StacItem& item, const QString& assetKey) const
{
    if (item.id.trimmed().isEmpty())
        throw std::invalid_argument("STAC item id is empty");
    QString chosen;
    if (assetKey.isEmpty()) {
        int best = -1;
        for (auto it = item.assets.cbegin(); it != item.assets.cend(); ++it) {
            const int score = assetScore(it.key(), it.value());
            if (score > best) {
                best = score;
                chosen = it.key();
            }
        }
        if (best < 0)
            throw std::runtime_error("STAC item does not contain an HTTP COG asset");
    } else {
        if (!item.assets.contains(assetKey))
            throw std::invalid_argument("Requested STAC asset does not exist");
        if (!isCogCandidate(item.assets.value(assetKey)))
            throw std::invalid_argument("Requested STAC asset is not an HTTP COG candidate");
        chosen = assetKey;
    }
    const StacAsset asset = item.assets.value(chosen);
    StacCogLayer layer;
    layer.itemId = item.id;
    layer.collection = item.collection;
    layer.assetKey = chosen;
    layer.sourceUrl = asset.href;
    // CogSource::gdalVirtualPath is this helper; no source (and no default cache) is made.
    layer.gdalVirtualPath = CloudHttp::vsicurlPath(asset.href, "COG URL must use HTTP or HTTPS");
    layer.title = asset.title.isEmpty() ? item.id : asset.title;
    layer.mediaType = asset.mediaType;
    layer.roles = asset.roles;
    layer.bbox = item.bbox;
    layer.geometry = item.geometry;
    layer.itemProperties = item.properties;
    layer.assetMetadata = asset.raw;
    layer.requestHeaders = d->headers;
    return layer;
}

} // namespace Vantrel::Cloud
