#include "cloud/access/CogSource.h"
#include "cloud/access/StacClient.h"

#include "support/cloud/CloudTestHelpers.h"
#include "support/cloud/CogFixture.h"
#include "support/cloud/FaultServer.h"
#include "support/cloud/NginxServer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <stdexcept>

using namespace Vantrel::Cloud;
using namespace Vantrel::Cloud::Testing;

namespace {

QByteArray json(const char* text)
{
    return QByteArray(text);
}

const QByteArray PageWithContext = json(R"({"type":"FeatureCollection",
 "context":{"matched":1200,"returned":10},
 "features":[{"id":"a","collection":"c","bbox":[1,2,3,4],"geometry":{"type":"Point","coordinates":[1,2]},
   "properties":{"k":1},"assets":{"img":{"href":"img/a.tif","type":"image/tiff","roles":["data",3]}}}],
 "links":[{"rel":"Next","href":"/wrong"},{"rel":"next","href":"page2?x=1","method":"post","body":{"token":"t"}},
          {"rel":"next","href":"/second-next"}]})");

const QByteArray PageWithoutContext = json(R"({"features":[{"id":"a"},{"id":"b"}],
 "links":[{"rel":"next","href":"http://127.0.0.1:1/abs"}]})");

class StacClientTest : public ::testing::Test
{
protected:
    FaultServer server{[this](const ReceivedRequest& r) { return answer(r); }};
    std::shared_ptr<CloudRangeCache> cache = memoryCache();

    ScriptedAnswer answer(const ReceivedRequest& r)
    {
        const QByteArray path = r.path;
        if (path.startsWith("/api/search") || path.startsWith("/search"))
            return ScriptedAnswer::ok(200, "OK", {"Content-Type: application/geo+json"}, PageWithContext);
        if (path.startsWith("/api/page2"))
            return ScriptedAnswer::ok(200, "OK", {}, PageWithoutContext);
        if (path == "/array")
            return ScriptedAnswer::ok(200, "OK", {}, "[1,2]");
        if (path == "/file-next")
            return ScriptedAnswer::ok(200, "OK", {}, R"({"features":[],"links":[{"rel":"next","href":"file:///etc/hostname"}]})");
        if (path == "/slow") {
            ScriptedAnswer a = ScriptedAnswer::ok(200, "OK", {}, "{}");
            a.delayMilliseconds = 500;
            return a;
        }
        if (path == "/endless") {
            ScriptedAnswer a = ScriptedAnswer::ok(200, "OK", {}, QByteArray(), false);
            a.streamBytes = 100ll * 1024 * 1024;
            a.streamFill = ' ';
            return a;
        }
        return ScriptedAnswer::ok(404, "Not Found", {}, "no");
    }
    QUrl url(const QByteArray& path) const { return QUrl(QString::fromLatin1(server.url(path))); }
};

} // namespace

TEST_F(StacClientTest, SettingsAndChecks)
{
    EXPECT_EQ(messageOf<std::invalid_argument>([] { StacClient c(QUrl(QStringLiteral("relative/x"))); }),
              "STAC catalog URL is invalid");
    StacClient client(url("/api"), cache);
    EXPECT_EQ(client.timeoutMilliseconds(), 30000);
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.setTimeoutMilliseconds(0); }), "STAC timeout must be positive");
    EXPECT_EQ(client.timeoutMilliseconds(), 30000);
    client.setCatalogUrl(QUrl(QStringLiteral("s3://bucket/catalog"))); // any scheme is a valid catalog
    EXPECT_EQ(client.catalogUrl().scheme(), QStringLiteral("s3"));
    client.setCatalogUrl(url("/api"));

    struct Case
    {
        const char* name;
        StacSearchRequest request;
        std::string message;
    };
    StacSearchRequest zero;
    zero.limit = 0;
    StacSearchRequest five;
    five.bbox = {1, 2, 3, 4, 5};
    StacSearchRequest both;
    both.bbox = {1, 2, 3, 4};
    both.intersects = QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")}};
    const Case cases[] = {
        {"limit 0", zero, "STAC search limit must be positive"},
        {"bbox of five", five, "STAC bbox must contain four or six coordinates"},
        {"bbox and intersects", both, "STAC search cannot contain both bbox and intersects"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.search(c.request); }), c.message) << c.name;
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.fetchPage(QUrl()); }), "STAC page URL is invalid");
    StacSearchResult none;
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.fetchNext(none); }), "STAC result does not contain a next page");
    StacSearchResult put;
    put.nextPage = url("/api/page2");
    put.nextMethod = "PUT";
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.fetchNext(put); }), "STAC next-page method must be GET or POST");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(StacClientTest, SearchBodyUrlAndCounts)
{
    for (const QByteArray catalog : {QByteArray("/api"), QByteArray("/api/"), QByteArray("/api?key=1")}) {
        SCOPED_TRACE(catalog.constData());
        StacClient client(url(catalog), memoryCache());
        const StacSearchResult r = client.search(StacSearchRequest());
        const ReceivedRequest sent = server.requests().last();
        EXPECT_EQ(sent.method, QByteArray("POST"));
        EXPECT_EQ(sent.path, catalog.contains('?') ? QByteArray("/api/search?key=1") : QByteArray("/api/search"));
        EXPECT_EQ(sent.body, QByteArray(R"({"limit":100})"));
        EXPECT_EQ(sent.headers.value("content-type"), QByteArray("application/json"));
        EXPECT_EQ(sent.headers.value("accept"), QByteArray("application/geo+json, application/json"));
        EXPECT_EQ(sent.headers.value("user-agent"), QByteArray("Vantrel.Cloud/1"));
        EXPECT_FALSE(sent.headers.contains("x-vantrel-method"));
        EXPECT_FALSE(sent.headers.contains("x-vantrel-body"));
        EXPECT_EQ(r.matched, 1200);
        EXPECT_EQ(r.returned, 10);
        ASSERT_EQ(r.items.size(), 1);
        const StacItem& item = r.items[0];
        EXPECT_EQ(item.bbox, (QList<double>{1, 2, 3, 4}));
        EXPECT_EQ(item.assets.value(QStringLiteral("img")).roles, (QStringList{QStringLiteral("data"), QString()}));
        EXPECT_EQ(item.assets.value(QStringLiteral("img")).href.path(), QStringLiteral("/api/img/a.tif"));
        EXPECT_EQ(r.nextMethod, QByteArray("POST"));
        EXPECT_EQ(r.nextPage.path(), QStringLiteral("/api/page2"));
        EXPECT_EQ(r.nextBody.value(QStringLiteral("token")).toString(), QStringLiteral("t"));
    }

    StacClient client(url("/api"), cache);
    StacSearchRequest full;
    full.collections = {QStringLiteral("s2")};
    full.bbox = {1, 2, 3, 4};
    full.datetime = QStringLiteral("2020-01-01/..");
    full.limit = 5;
    full.query = QJsonObject{{QStringLiteral("eo:cloud_cover"), QJsonObject{{QStringLiteral("lt"), 10}}}};
    full.filter = QJsonObject{{QStringLiteral("op"), QStringLiteral("=")}};
    full.filterLanguage = QStringLiteral("cql2-json");
    const StacSearchResult first = client.search(full);
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("bbox"), QStringLiteral("collections"), QStringLiteral("datetime"),
                                        QStringLiteral("filter"), QStringLiteral("filter-lang"), QStringLiteral("limit"),
                                        QStringLiteral("query")}));

    // The POST next page sends its body; the GET page without context counts its features.
    const StacSearchResult second = client.fetchNext(first);
    EXPECT_EQ(server.requests().last().method, QByteArray("POST"));
    EXPECT_EQ(server.requests().last().body, QByteArray(R"({"token":"t"})"));
    EXPECT_EQ(second.matched, -1);
    EXPECT_EQ(second.returned, 2);
    EXPECT_EQ(second.nextMethod, QByteArray("GET"));
    EXPECT_EQ(second.nextPage, QUrl(QStringLiteral("http://127.0.0.1:1/abs")));
}

TEST_F(StacClientTest, CachedPagesAndHeaders)
{
    StacClient client(url("/api"), cache);
    client.setHeaders({{"X-Trace", "A"}});
    client.search(StacSearchRequest());
    client.search(StacSearchRequest());
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().last().headers.value("x-trace"), QByteArray("A"));
    client.setHeaders({{"X-Trace", "B"}});
    client.search(StacSearchRequest());
    EXPECT_EQ(server.requestCount(), 2);
    StacSearchRequest other;
    other.limit = 7;
    client.search(other);
    EXPECT_EQ(server.requestCount(), 3);
    // The client's headers may replace the defaults.
    client.setHeaders({{"accept", "application/json"}});
    client.search(other);
    EXPECT_EQ(server.requests().last().headers.value("accept"), QByteArray("application/json"));
}

TEST_F(StacClientTest, ExchangeFailures)
{
    StacClient client(url("/api"), cache);
    const std::string missing = messageOf<std::runtime_error>([&] { client.fetchPage(url("/missing")); });
    EXPECT_EQ(missing.rfind("STAC request failed (404): ", 0), 0u) << missing;
    EXPECT_EQ(messageOf<std::runtime_error>([&] { client.fetchPage(url("/array")); }),
              "Invalid STAC JSON: " + QJsonParseError().errorString().toStdString());
    client.setTimeoutMilliseconds(1);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { client.fetchPage(url("/slow")); }), "STAC request timed out");
    client.setTimeoutMilliseconds(30000);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { client.fetchPage(url("/endless")); }),
              "STAC request failed (200): response body exceeds 64 MiB");
    client.setHeaders({{"X-A", "1\r\nX-Injected: 1"}});
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.fetchPage(url("/api/page2")); }),
              "HTTP header contains a line break");
    // Only the exchange that succeeded (the JSON array, refused by the parser) was stored.
    EXPECT_EQ(cache->statistics().writes, 1);
}

TEST_F(StacClientTest, NextLinkToAFileIsIgnored)
{
    StacClient client(url("/api"), cache);
    const StacSearchResult page = client.fetchPage(url("/file-next"));
    EXPECT_FALSE(page.nextPage.isValid());
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.fetchNext(page); }), "STAC result does not contain a next page");
    // A host-given page of another scheme keeps its links.
    const StacSearchResult local = StacClient::parseItemCollection(
        R"({"links":[{"rel":"next","href":"b.json"}]})", QUrl(QStringLiteral("file:///data/a.json")));
    EXPECT_EQ(local.nextPage, QUrl(QStringLiteral("file:///data/b.json")));
}

TEST(StacClientAssets, ChoosingTheCogAsset)
{
    StacClient client(QUrl(QStringLiteral("https://stac.example/api")), memoryCache());
    client.setHeaders({{"Authorization", "Bearer x"}});
    auto asset = [](const char* href, const char* type, QStringList roles, const char* title = "") {
        StacAsset a;
        a.href = QUrl(QString::fromLatin1(href));
        a.mediaType = QString::fromLatin1(type);
        a.roles = std::move(roles);
        a.title = QString::fromLatin1(title);
        a.raw = QJsonObject{{QStringLiteral("href"), a.href.toString()}};
        return a;
    };
    StacItem item;
    item.id = QStringLiteral("item-1");
    item.collection = QStringLiteral("c");
    item.bbox = {1, 2, 3, 4};
    item.assets.insert(QStringLiteral("a"), asset("https://h/a.tif", "image/tiff", {QStringLiteral("visual")}, "A"));
    item.assets.insert(QStringLiteral("b"),
                       asset("https://h/b b.tif", "image/tiff; application=geotiff; profile=cloud-optimized",
                             {QStringLiteral("data")}));
    item.assets.insert(QStringLiteral("png"), asset("https://h/p.png", "image/png", {QStringLiteral("data")}));
    EXPECT_EQ(StacClient::assetScore(QStringLiteral("a"), item.assets.value(QStringLiteral("a"))), 20);
    EXPECT_EQ(StacClient::assetScore(QStringLiteral("b"), item.assets.value(QStringLiteral("b"))), 70);
    const StacCogLayer layer = client.cogLayer(item, QString());
    EXPECT_EQ(layer.assetKey, QStringLiteral("b"));
    EXPECT_EQ(layer.title, QStringLiteral("item-1")); // no title: the item id
    EXPECT_EQ(layer.gdalVirtualPath, CogSource(memoryCache()).gdalVirtualPath(layer.sourceUrl));
    EXPECT_EQ(layer.gdalVirtualPath, QStringLiteral("/vsicurl/https://h/b%20b.tif"));
    EXPECT_EQ(layer.requestHeaders.value("Authorization"), QByteArray("Bearer x"));
    EXPECT_EQ(layer.bbox, item.bbox);
    EXPECT_EQ(client.cogLayer(item, QStringLiteral("a")).title, QStringLiteral("A"));
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.cogLayer(item, QStringLiteral("png")); }),
              "Requested STAC asset is not an HTTP COG candidate");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.cogLayer(item, QStringLiteral("zz")); }),
              "Requested STAC asset does not exist");

    StacItem ties;
    ties.id = QStringLiteral("t");
    ties.assets.insert(QStringLiteral("y"), asset("https://h/y.tif", "", {}));
    ties.assets.insert(QStringLiteral("x"), asset("https://h/x.tif", "", {}));
    EXPECT_EQ(client.cogLayer(ties, QString()).assetKey, QStringLiteral("x"));

    StacItem visual;
    visual.id = QStringLiteral("v");
    visual.assets.insert(QStringLiteral("visual"), asset("https://h/IMAGE.TIF", "", {}));
    visual.assets.insert(QStringLiteral("other"), asset("ftp://h/x.tif", "image/tiff", {QStringLiteral("data")}));
    EXPECT_EQ(StacClient::assetScore(QStringLiteral("visual"), visual.assets.value(QStringLiteral("visual"))), 10);
    EXPECT_EQ(StacClient::assetScore(QStringLiteral("other"), visual.assets.value(QStringLiteral("other"))), -1);
    EXPECT_EQ(client.cogLayer(visual, QString()).assetKey, QStringLiteral("visual"));

    StacItem blank;
    blank.id = QStringLiteral("   ");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { client.cogLayer(blank, QString()); }), "STAC item id is empty");
    StacItem noCog;
    noCog.id = QStringLiteral("n");
    noCog.assets.insert(QStringLiteral("png"), asset("https://h/p.png", "image/png", {}));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { client.cogLayer(noCog, QString()); }),
              "STAC item does not contain an HTTP COG asset");
}

TEST(StacClientGdal, CogLayerPathOpensInGdal)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    QTemporaryDir dir;
    const QString cog = CogFixture::makeCog(dir.path(), QStringLiteral("scene.tif"), 512);
    ASSERT_FALSE(cog.isEmpty());
    nginx.writeFile(QStringLiteral("scene.tif"), CogFixture::readFile(cog));
    const QByteArray page = R"({"features":[{"id":"s","assets":{"visual":{"href":"scene.tif","type":"image/tiff","roles":["visual"]}}}]})";
    const StacSearchResult result = StacClient::parseItemCollection(page, QUrl(QString::fromLatin1(nginx.url("/items.json"))));
    StacClient client(QUrl(QString::fromLatin1(nginx.url("/"))), memoryCache());
    const StacCogLayer layer = client.cogLayer(result.items.value(0), QString());
    const QString error = CogFixture::runTool(QStringLiteral("gdalinfo"), {layer.gdalVirtualPath});
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}
