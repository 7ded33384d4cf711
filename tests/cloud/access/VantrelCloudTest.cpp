// The cloud C functions called by a host that has its own Qt application.
#include "cloud/access/CloudJsonDocuments.h"
#include "cloud/access/CogSource.h"
#include "cloud/access/GeoParquetSource.h"
#include "cloud/access/PmTilesSource.h"
#include "cloud/access/VantrelCloud.h"

#include "support/cloud/CloudTestHelpers.h"
#include "support/cloud/CogFixture.h"
#include "support/cloud/FaultServer.h"
#include "support/cloud/NginxServer.h"
#include "support/cloud/PmTilesWriter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

using namespace Vantrel::Cloud;
using namespace Vantrel::Cloud::Testing;

namespace {

struct ClientDeleter
{
    void operator()(VantrelCloudClient* c) const { VantrelCloud_DestroyClient(c); }
};
using Client = std::unique_ptr<VantrelCloudClient, ClientDeleter>;

Client memoryClient()
{
    return Client(VantrelCloud_CreateClient(L"{\"diskEnabled\":false}"));
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// Runs a text function with a size query first, then a buffer of the reported size.
template <typename Call>
QString text(Call&& call)
{
    const int length = call(nullptr, 0);
    if (length < 0)
        return QStringLiteral("<failed>");
    std::wstring buffer(size_t(length) + 1, L'\0');
    call(buffer.data(), length + 1);
    return QString::fromWCharArray(buffer.c_str(), length);
}

QString lastError()
{
    return text([](wchar_t* b, int c) { return VantrelCloud_LastError(b, c); });
}

} // namespace

TEST(VantrelCloud, OptionsReaderTypes)
{
    const CloudCacheOptions o = CloudJsonDocuments::cacheOptions(
        CloudJsonDocuments::readObject(QStringLiteral(R"({"memoryEnabled":"yes","maximumDiskBytes":1.5,"directory":3,"maximumAgeSeconds":60})"), "x"));
    EXPECT_FALSE(o.memoryEnabled);
    EXPECT_TRUE(o.diskEnabled);
    EXPECT_EQ(o.maximumDiskBytes, 0);
    EXPECT_TRUE(o.directory.isEmpty());
    EXPECT_EQ(o.maximumAgeSeconds, 60);
    EXPECT_EQ(o.maximumMemoryBytes, 67108864);
    EXPECT_EQ(CloudJsonDocuments::searchRequest(QJsonObject()).limit, 100);
}

TEST(VantrelCloud, HeaderMergingAndInjection)
{
    FaultServer server([](const ReceivedRequest& r) {
        if (r.method == "HEAD")
            return ScriptedAnswer::ok(200, "OK", {"Accept-Ranges: bytes", "Content-Length: 1000"}, QByteArray(), false);
        QByteArray header("II*\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16);
        return ScriptedAnswer::ok(206, "Partial", {"Content-Range: bytes 0-15/1000"}, header);
    });
    QCoreApplication* host = QCoreApplication::instance();
    Client client = memoryClient();
    ASSERT_TRUE(client);
    ASSERT_EQ(VantrelCloud_SetHeadersJson(client.get(), L"{\"X-Trace\":\"A\"}"), 1);
    const std::wstring url = wide(QString::fromLatin1(server.url("/a.tif")));
    const QString probe = text([&](wchar_t* b, int c) {
        return VantrelCloud_CogProbeJson(client.get(), url.c_str(), L"{\"X-Trace\":\"B\",\"X-Extra\":\"1\",\"X-Num\":5}", b, c);
    });
    ASSERT_NE(probe, QStringLiteral("<failed>")) << lastError().toStdString();
    for (const ReceivedRequest& r : server.requests()) {
        EXPECT_EQ(r.headers.value("x-trace"), QByteArray("B"));
        EXPECT_EQ(r.headers.value("x-extra"), QByteArray("1"));
        // The numeric value reads as empty; Qt drops a raw header whose value is empty.
        EXPECT_EQ(r.headers.value("x-num"), QByteArray());
        EXPECT_FALSE(r.rawHead.toLower().contains("x-num: 5"));
    }
    // The client keeps its own header for later calls.
    VantrelCloud_ClearCache(client.get());
    const int before = server.requestCount();
    text([&](wchar_t* b, int c) { return VantrelCloud_CogProbeJson(client.get(), url.c_str(), nullptr, b, c); });
    ASSERT_GT(server.requestCount(), before);
    EXPECT_EQ(server.requests().last().headers.value("x-trace"), QByteArray("A"));
    EXPECT_FALSE(server.requests().last().headers.contains("x-extra"));

    // A header with a line break from host JSON is refused and nothing is sent.
    ASSERT_EQ(VantrelCloud_SetHeadersJson(client.get(), L"{\"X-A\":\"1\\r\\nX-Injected: 1\"}"), 1);
    const int sent = server.requestCount();
    EXPECT_EQ(VantrelCloud_CogProbeJson(client.get(), url.c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(lastError(), QStringLiteral("HTTP header contains a line break"));
    EXPECT_EQ(server.requestCount(), sent);
    EXPECT_EQ(QCoreApplication::instance(), host); // the host's application was used
}

TEST(VantrelCloud, ProbeDocumentsMatchTheClasses)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    QTemporaryDir dir;
    const QString cog = CogFixture::makeCog(dir.path(), QStringLiteral("c.tif"), 512);
    ASSERT_FALSE(cog.isEmpty());
    nginx.writeFile(QStringLiteral("c.tif"), CogFixture::readFile(cog));
    const QByteArray pmtiles = PmTilesWriter::write({{0, QByteArray(10, 't')}}, "{}", {});
    const QString local = nginx.writeFile(QStringLiteral("t.pmtiles"), pmtiles);
    nginx.writeFile(QStringLiteral("g.parquet"), "PAR1PAR1");

    Client client = memoryClient();
    const QUrl cogUrl(QString::fromLatin1(nginx.url("/c.tif")));
    const QUrl pmUrl(QString::fromLatin1(nginx.url("/t.pmtiles")));
    const QUrl gpUrl(QString::fromLatin1(nginx.url("/g.parquet")));
    auto call = [&](auto fn, const QString& target) {
        const std::wstring t = wide(target);
        return text([&](wchar_t* b, int c) { return fn(client.get(), t.c_str(), nullptr, b, c); });
    };
    const auto memory = memoryCache();
    EXPECT_EQ(call(VantrelCloud_CogProbeJson, cogUrl.toString()),
              CloudJsonDocuments::write(CloudJsonDocuments::cogProbe(CogSource(memory).probe(cogUrl, {}))));
    EXPECT_EQ(call(VantrelCloud_PmTilesProbeJson, pmUrl.toString()),
              CloudJsonDocuments::write(CloudJsonDocuments::pmTilesProbe(PmTilesSource(memory).probe(pmUrl, {}))));
    EXPECT_EQ(call(VantrelCloud_PmTilesInspectJson, local),
              CloudJsonDocuments::write(CloudJsonDocuments::pmTilesProbe(PmTilesSource(memory).probe(local, {}))));
    EXPECT_EQ(call(VantrelCloud_GeoParquetProbeJson, gpUrl.toString()),
              CloudJsonDocuments::write(CloudJsonDocuments::geoParquetProbe(GeoParquetSource(memory).probe(gpUrl, {}))));

    // One document spelled out in full.
    const QString gp = call(VantrelCloud_GeoParquetProbeJson, gpUrl.toString());
    const QJsonObject g = QJsonDocument::fromJson(gp.toUtf8()).object();
    const QString expected = QStringLiteral(
        R"({"acceptsRanges":true,"cloudReadable":true,"contentLength":8,"contentType":"application/octet-stream","diagnostic":"GeoParquet is range-readable and has valid Parquet boundary markers.","etag":%1,"footerValid":true,"headerValid":true,"url":"%2"})")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{g.value(QStringLiteral("etag"))}).toJson(QJsonDocument::Compact)).mid(1).chopped(1),
             gpUrl.toString(QUrl::FullyEncoded));
    EXPECT_EQ(gp, expected);
    EXPECT_EQ(text([&](wchar_t* b, int c) { return VantrelCloud_CacheStatisticsJson(client.get(), b, c); })
                  .startsWith(QStringLiteral(R"({"cacheBytesServed":)")),
              true);
}

TEST(VantrelCloud, StacSearchAndLayer)
{
    const QByteArray page = R"({"context":{"matched":3,"returned":1},"features":[{"id":"s","collection":"c","bbox":[1,2,3,4],
      "assets":{"visual":{"href":"s.tif","type":"image/tiff","roles":["visual"],"extra":1}}}],
      "links":[{"rel":"next","href":"page2"}]})";
    FaultServer server([&](const ReceivedRequest&) { return ScriptedAnswer::ok(200, "OK", {}, page); });
    Client client = memoryClient();
    VantrelCloud_SetHeadersJson(client.get(), L"{\"Authorization\":\"Bearer t\"}");
    const std::wstring catalog = wide(QString::fromLatin1(server.url("/api")));

    const QString search = text([&](wchar_t* b, int c) {
        return VantrelCloud_StacSearchJson(client.get(), catalog.c_str(), L"{\"collections\":[\"c\"]}", b, c);
    });
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object().value(QStringLiteral("limit")).toInt(), 100);
    const QString base = QString::fromLatin1(server.url("/api/"));
    const QString rawItem = QStringLiteral(
        R"({"assets":{"visual":{"extra":1,"href":"s.tif","roles":["visual"],"type":"image/tiff"}},"bbox":[1,2,3,4],"collection":"c","id":"s"})");
    const QString expectedSearch = QStringLiteral(
        R"({"items":[{"assets":{"visual":{"description":"","extra":1,"href":"%1s.tif","mediaType":"image/tiff","roles":["visual"],"title":"","type":"image/tiff"}},"bbox":[1,2,3,4],"collection":"c","geometry":{},"id":"s","links":[],"properties":{},"raw":%2}],"matched":3,"nextBody":{},"nextMethod":"GET","nextPage":"%1page2","raw":{"context":{"matched":3,"returned":1},"features":[%2],"links":[{"href":"page2","rel":"next"}]},"returned":1})")
        .arg(base, rawItem);
    EXPECT_EQ(search, expectedSearch);

    const QString layer = text([&](wchar_t* b, int c) {
        return VantrelCloud_StacResolveCogLayerJson(client.get(), catalog.c_str(), nullptr, nullptr, 0, b, c);
    });
    const QString expectedLayer = QStringLiteral(
        R"({"assetKey":"visual","assetMetadata":{"extra":1,"href":"s.tif","roles":["visual"],"type":"image/tiff"},"bbox":[1,2,3,4],"collection":"c","gdalVirtualPath":"/vsicurl/%1s.tif","geometry":{},"itemId":"s","itemProperties":{},"mediaType":"image/tiff","requestHeaders":{"Authorization":"Bearer t"},"roles":["visual"],"sourceUrl":"%1s.tif","title":"s"})")
        .arg(base);
    EXPECT_EQ(layer, expectedLayer);

    for (int index : {-1, 1}) {
        const int requests = server.requestCount();
        EXPECT_EQ(VantrelCloud_StacResolveCogLayerJson(client.get(), catalog.c_str(), L"{\"limit\":5}", nullptr, index,
                                                       nullptr, 0),
                  -1);
        EXPECT_EQ(lastError(), QStringLiteral("STAC item index is out of range"));
        EXPECT_EQ(server.requestCount(), requests + (index == -1 ? 1 : 0)); // searched first (then cached)
    }
}
