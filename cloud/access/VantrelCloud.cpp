#include "cloud/access/VantrelCloud.h"

#include "cloud/access/CloudApplicationGuard.h"
#include "cloud/access/CloudClient.h"
#include "cloud/access/CloudJsonDocuments.h"
#include "cloud/access/StacClient.h"

#include "core/foundation/operations/InteropText.h"

#include <QUrl>

#include <stdexcept>

using namespace Vantrel::Cloud;
using Vantrel::Core::Interop::copyTextToWide;
using Vantrel::Core::Interop::textFromWide;

namespace {

struct CloudFamily;
using LastError = Vantrel::Core::Interop::InteropLastError<CloudFamily>;

const QString Unexpected = QStringLiteral("Unexpected error in the cloud library");
const char* const HeadersMessage = "Cloud headers must be a JSON object";

CloudClient& clientOf(VantrelCloudClient* client)
{
    if (!client)
        throw std::invalid_argument("Cloud client is null");
    return *reinterpret_cast<CloudClient*>(client);
}

QUrl urlOf(const wchar_t* text)
{
    return QUrl(textFromWide(text), QUrl::TolerantMode);
}

// The client's headers with the call's pairs put over them; the client keeps its own.
QHash<QByteArray, QByteArray> mergedHeaders(const CloudClient& client, const wchar_t* headersJson)
{
    QHash<QByteArray, QByteArray> headers = client.headers;
    const QHash<QByteArray, QByteArray> call =
        CloudJsonDocuments::headers(CloudJsonDocuments::readObject(textFromWide(headersJson), HeadersMessage));
    for (auto it = call.cbegin(); it != call.cend(); ++it)
        headers.insert(it.key(), it.value());
    return headers;
}

template <typename Call>
int textCall(wchar_t* buffer, int capacity, Call&& call) noexcept
{
    return LastError::guard(-1, Unexpected, [&] { return copyTextToWide(call(), buffer, capacity); });
}

// A probe of the network family: guard, common frame, merged headers, JSON document.
template <typename Probe>
int probeCall(VantrelCloudClient* client, const wchar_t* headersJson, wchar_t* buffer, int capacity,
              Probe&& probe) noexcept
{
    const CloudApplicationGuard guard;
    return textCall(buffer, capacity, [&] {
        CloudClient& c = clientOf(client);
        const QHash<QByteArray, QByteArray> headers = mergedHeaders(c, headersJson);
        return CloudJsonDocuments::write(probe(c, headers));
    });
}

StacSearchResult runSearch(const CloudClient& c, const wchar_t* searchJson, StacClient& stac)
{
    stac.setTimeoutMilliseconds(c.timeoutMilliseconds);
    stac.setHeaders(c.headers);
    const StacSearchRequest request = CloudJsonDocuments::searchRequest(
        CloudJsonDocuments::readObject(textFromWide(searchJson), "STAC search request must be a JSON object"));
    return stac.search(request);
}

} // namespace

extern "C" {

VantrelCloudClient* VantrelCloud_CreateClient(const wchar_t* optionsJson)
{
    return LastError::guard<VantrelCloudClient*>(nullptr, Unexpected, [&] {
        const CloudCacheOptions options = CloudJsonDocuments::cacheOptions(
            CloudJsonDocuments::readObject(textFromWide(optionsJson), "Cloud client options must be a JSON object"));
        auto client = std::make_unique<CloudClient>(std::make_shared<CloudRangeCache>(options));
        return reinterpret_cast<VantrelCloudClient*>(client.release());
    });
}

void VantrelCloud_DestroyClient(VantrelCloudClient* client)
{
    delete reinterpret_cast<CloudClient*>(client);
}

int VantrelCloud_SetHeadersJson(VantrelCloudClient* client, const wchar_t* headersJson)
{
    return LastError::guard(0, Unexpected, [&] {
        const QHash<QByteArray, QByteArray> headers =
            CloudJsonDocuments::headers(CloudJsonDocuments::readObject(textFromWide(headersJson), HeadersMessage));
        clientOf(client).headers = headers;
        return 1;
    });
}

int VantrelCloud_SetTimeout(VantrelCloudClient* client, int milliseconds)
{
    return LastError::guard(0, Unexpected, [&] {
        CloudClient& c = clientOf(client);
        c.cog.rangeReader().setTimeoutMilliseconds(milliseconds);
        c.geoParquet.rangeReader().setTimeoutMilliseconds(milliseconds);
        c.pmTiles.rangeReader().setTimeoutMilliseconds(milliseconds);
        c.timeoutMilliseconds = milliseconds;
        return 1;
    });
}

int VantrelCloud_ClearCache(VantrelCloudClient* client)
{
    return LastError::guard(0, Unexpected, [&] {
        clientOf(client).cache->clear();
        return 1;
    });
}

int VantrelCloud_CacheStatisticsJson(VantrelCloudClient* client, wchar_t* buffer, int capacity)
{
    return textCall(buffer, capacity, [&] {
        return CloudJsonDocuments::write(CloudJsonDocuments::statistics(clientOf(client).cache->statistics()));
    });
}

int VantrelCloud_CogProbeJson(VantrelCloudClient* client, const wchar_t* url, const wchar_t* headersJson,
                              wchar_t* buffer, int capacity)
{
    return probeCall(client, headersJson, buffer, capacity, [&](CloudClient& c, const auto& headers) {
        return CloudJsonDocuments::cogProbe(c.cog.probe(urlOf(url), headers));
    });
}

int VantrelCloud_CogGdalVirtualPath(VantrelCloudClient* client, const wchar_t* url, wchar_t* buffer, int capacity)
{
    return textCall(buffer, capacity, [&] { return clientOf(client).cog.gdalVirtualPath(urlOf(url)); });
}

int VantrelCloud_PmTilesProbeJson(VantrelCloudClient* client, const wchar_t* url, const wchar_t* headersJson,
                                  wchar_t* buffer, int capacity)
{
    return probeCall(client, headersJson, buffer, capacity, [&](CloudClient& c, const auto& headers) {
        c.pmTiles.rangeReader().setTimeoutMilliseconds(c.timeoutMilliseconds);
        return CloudJsonDocuments::pmTilesProbe(c.pmTiles.probe(urlOf(url), headers));
    });
}

int VantrelCloud_PmTilesInspectJson(VantrelCloudClient* client, const wchar_t* pathOrUrl, const wchar_t* headersJson,
                                    wchar_t* buffer, int capacity)
{
    return probeCall(client, headersJson, buffer, capacity, [&](CloudClient& c, const auto& headers) {
        c.pmTiles.rangeReader().setTimeoutMilliseconds(c.timeoutMilliseconds);
        return CloudJsonDocuments::pmTilesProbe(c.pmTiles.probe(textFromWide(pathOrUrl), headers));
    });
}

int VantrelCloud_PmTilesGdalVirtualPath(VantrelCloudClient* client, const wchar_t* url, wchar_t* buffer, int capacity)
{
    return textCall(buffer, capacity, [&] { return clientOf(client).pmTiles.gdalVirtualPath(urlOf(url)); });
}

int VantrelCloud_GeoParquetProbeJson(VantrelCloudClient* client, const wchar_t* url, const wchar_t* headersJson,
                                     wchar_t* buffer, int capacity)
{
    return probeCall(client, headersJson, buffer, capacity, [&](CloudClient& c, const auto& headers) {
        c.geoParquet.rangeReader().setTimeoutMilliseconds(c.timeoutMilliseconds);
        return CloudJsonDocuments::geoParquetProbe(c.geoParquet.probe(urlOf(url), headers));
    });
}

int VantrelCloud_GeoParquetGdalVirtualPath(VantrelCloudClient* client, const wchar_t* url, wchar_t* buffer,
                                           int capacity)
{
    return textCall(buffer, capacity, [&] { return clientOf(client).geoParquet.gdalVirtualPath(urlOf(url)); });
}

int VantrelCloud_StacSearchJson(VantrelCloudClient* client, const wchar_t* catalogUrl, const wchar_t* searchJson,
                                wchar_t* buffer, int capacity)
{
    const CloudApplicationGuard guard;
    return textCall(buffer, capacity, [&] {
        CloudClient& c = clientOf(client);
        StacClient stac(urlOf(catalogUrl), c.cache);
        return CloudJsonDocuments::write(CloudJsonDocuments::stacSearch(runSearch(c, searchJson, stac)));
    });
}

int VantrelCloud_StacResolveCogLayerJson(VantrelCloudClient* client, const wchar_t* catalogUrl,
                                         const wchar_t* searchJson, const wchar_t* assetKey, int itemIndex,
                                         wchar_t* buffer, int capacity)
{
    const CloudApplicationGuard guard;
    return textCall(buffer, capacity, [&] {
        CloudClient& c = clientOf(client);
        StacClient stac(urlOf(catalogUrl), c.cache);
        const StacSearchResult result = runSearch(c, searchJson, stac);
        if (itemIndex < 0 || itemIndex >= result.items.size())
            throw std::invalid_argument("STAC item index is out of range");
        return CloudJsonDocuments::write(
            CloudJsonDocuments::stacCogLayer(stac.cogLayer(result.items[itemIndex], textFromWide(assetKey))));
    });
}

int VantrelCloud_LastError(wchar_t* buffer, int capacity)
{
    return LastError::copyToNoThrow(buffer, capacity);
}

} // extern "C"
