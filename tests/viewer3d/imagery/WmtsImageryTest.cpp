#include "viewer3d/imagery/WmtsImagery.h"

#include "tests/viewer3d/NotCancelled.h"
#include "support/viewer3d/imagery/ImageryTestServer.h"
#include "viewer3d/imagery/WmtsCapabilities.h"
#include "viewer3d/tiles/NetworkTiles.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <atomic>
#include <cmath>
#include <thread>

using namespace Vantrel3D;
using namespace Qt::StringLiterals;
using ImageryTest::failureOf;

namespace {

using Vantrel3DTest::notCancelled;

WmtsTileMatrix webMercatorMatrix(int z)
{
    WmtsTileMatrix m;
    m.identifier = ImageryTest::matrixId(z);
    m.scaleDenominator = ImageryTest::scaleDenominator(z);
    m.topLeftX = -20037508.3428;
    m.topLeftY = 20037508.3428;
    m.matrixWidth = m.matrixHeight = 1 << z;
    m.tileWidth = m.tileHeight = 256;
    m.maxTileRow = m.maxTileCol = (1 << z) - 1;
    return m;
}

WmtsImagery configured(const QString& url = u"https://maps.example.com/wmts?map=roads"_s)
{
    return ImageryTest::wmtsSource(url);
}

WmtsImagery resolvedWithZoom(int z)
{
    WmtsImagery source = configured();
    source.matrices.insert(z, webMercatorMatrix(z));
    return source;
}

QJsonObject wmtsRecord()
{
    return QJsonObject{{u"endpoint"_s, u"https://maps.example.com/wmts?map=roads"_s},
                       {u"layer"_s, u"roads"_s},
                       {u"style"_s, u"default"_s},
                       {u"matrixSet"_s, u"gm"_s},
                       {u"attribution"_s, u"(c) Roads"_s},
                       {u"usageTerms"_s, u"Terms"_s},
                       {u"offline"_s, false}};
}

} // namespace

TEST(WmtsImagery, Zoom3MatrixPassesAndLatLonCornerFails)
{
    WmtsImagery source = configured();
    WmtsTileMatrix m = webMercatorMatrix(3);
    m.scaleDenominator = 69885283.0036;
    source.matrices.insert(3, m);
    EXPECT_NO_THROW(source.validate());

    std::swap(m.topLeftX, m.topLeftY);
    source.matrices.insert(3, m);
    EXPECT_EQ(failureOf([&] { source.validate(); }), "WMTS top-left origin does not match Web Mercator");
}

TEST(WmtsImagery, MatrixChecks)
{
    const double r = 40075016.68557849 / (8.0 * 256.0);
    struct Case {
        const char* name;
        std::function<void(WmtsImagery&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"scale just within", [&](WmtsImagery& s) { s.matrices[3].scaleDenominator = r * (1 + 0.9e-9) / 0.00028; }, ""},
        {"scale off", [&](WmtsImagery& s) { s.matrices[3].scaleDenominator = r * (1 + 1.1e-9) / 0.00028; },
         "WMTS scale does not match its zoom"},
        {"scale NaN", [](WmtsImagery& s) { s.matrices[3].scaleDenominator = std::nan(""); },
         "WMTS scale does not match its zoom"},
        {"no matrices", [](WmtsImagery& s) { s.matrices.clear(); }, "WMTS matrix count must be 1..25"},
        {"26 matrices",
         [](WmtsImagery& s) {
             for (int z = -1; z <= 24; ++z)
                 s.matrices.insert(z, webMercatorMatrix(std::max(z, 0)));
         },
         "WMTS matrix count must be 1..25"},
        {"zoom 25", [](WmtsImagery& s) { s.matrices.insert(25, webMercatorMatrix(3)); }, "WMTS zoom out of range"},
        {"duplicate id",
         [](WmtsImagery& s) {
             s.matrices.insert(4, webMercatorMatrix(4));
             s.matrices[4].identifier = s.matrices[3].identifier;
         },
         "Missing or duplicate WMTS matrix identifier"},
        {"empty id", [](WmtsImagery& s) { s.matrices[3].identifier.clear(); },
         "Missing or duplicate WMTS matrix identifier"},
        {"width", [](WmtsImagery& s) { s.matrices[3].matrixWidth = 9; },
         "WMTS matrix is not a 256px global Web Mercator grid"},
        {"tile size", [](WmtsImagery& s) { s.matrices[3].tileHeight = 512; },
         "WMTS matrix is not a 256px global Web Mercator grid"},
        {"corner", [](WmtsImagery& s) { s.matrices[3].topLeftX = -20037508.3427892 + 0.0002; },
         "WMTS top-left origin does not match Web Mercator"},
        {"negative row", [](WmtsImagery& s) { s.matrices[3].minTileRow = -1; }, "WMTS matrix limits are invalid"},
        {"inverted", [](WmtsImagery& s) { s.matrices[3].minTileCol = 5, s.matrices[3].maxTileCol = 4; },
         "WMTS matrix limits are invalid"},
        {"beyond", [](WmtsImagery& s) { s.matrices[3].maxTileRow = 8; }, "WMTS matrix limits are invalid"},
        {"crs urn", [](WmtsImagery& s) { s.crs = u"urn:ogc:def:crs:EPSG::3857"_s; }, ""},
        {"crs uri", [](WmtsImagery& s) { s.crs = u"http://www.opengis.net/def/crs/EPSG/0/3857"_s; }, ""},
        {"crs https uri", [](WmtsImagery& s) { s.crs = u"https://www.opengis.net/def/crs/EPSG/0/3857"_s; },
         "WMTS requires EPSG:3857"},
        {"crs 900913", [](WmtsImagery& s) { s.crs = u"EPSG:900913"_s; }, "WMTS requires EPSG:3857"},
    };
    for (const Case& c : cases) {
        WmtsImagery source = resolvedWithZoom(3);
        c.change(source);
        EXPECT_EQ(failureOf([&] { source.validate(); }), c.message) << c.name;
    }
}

TEST(WmtsImagery, LimitsDecideWhichTilesCanBeRequested)
{
    WmtsImagery source = resolvedWithZoom(3);
    source.matrices[3].minTileRow = 2;
    source.matrices[3].maxTileRow = 5;
    const QUrlQuery query(source.request(3, 0, 2));
    EXPECT_EQ(query.queryItemValue(u"TILEROW"_s), u"2"_s);
    EXPECT_EQ(failureOf([&] { (void)source.request(3, 0, 6); }), "WMTS tile is outside advertised matrix limits");
    EXPECT_EQ(failureOf([&] { (void)source.request(3, 8, 2); }), "WMTS tile is outside advertised matrix limits");
    EXPECT_EQ(failureOf([&] { (void)source.request(4, 0, 2); }), "WMTS source has no matrix at this zoom");
}

TEST(WmtsImagery, RequestKeepsTheEndpointItemsFirst)
{
    WmtsImagery source = resolvedWithZoom(5);
    source.layer = u"a&b c"_s;
    const QUrl url = source.request(5, 10, 12);
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    const QList<QPair<QString, QString>> expected{
        {u"map"_s, u"roads"_s},          {u"SERVICE"_s, u"WMTS"_s},         {u"VERSION"_s, u"1.0.0"_s},
        {u"REQUEST"_s, u"GetTile"_s},    {u"LAYER"_s, u"a&b c"_s},          {u"STYLE"_s, u"default"_s},
        {u"FORMAT"_s, u"image/png"_s},   {u"TILEMATRIXSET"_s, u"gm"_s},     {u"TILEMATRIX"_s, u"EPSG:3857:5"_s},
        {u"TILEROW"_s, u"12"_s},         {u"TILECOL"_s, u"10"_s}};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(url.adjusted(QUrl::RemoveQuery), QUrl(u"https://maps.example.com/wmts"_s));
}

TEST(WmtsImagery, ConflictingEndpointItemIsRefusedEverywhere)
{
    for (const QString& name : {u"tilematrix"_s, u"TileMatrix"_s, u"Service"_s, u"tilecol"_s}) {
        WmtsImagery source = resolvedWithZoom(0);
        source.endpoint = QUrl(u"https://maps.example.com/wmts?"_s + name + u"=1"_s);
        const std::string message = "WMTS endpoint contains conflicting parameters";
        EXPECT_EQ(failureOf([&] { source.validateConfig(); }), message);
        EXPECT_EQ(failureOf([&] { source.validate(); }), message);
        EXPECT_EQ(failureOf([&] { (void)wmtsCapabilitiesUrl(source); }), message);
    }
    WmtsImagery harmless = resolvedWithZoom(0);
    harmless.endpoint = QUrl(u"https://maps.example.com/wmts?matrix=1&tile=2"_s);
    EXPECT_NO_THROW(harmless.validate());
}

TEST(WmtsImagery, CapabilitiesUrl)
{
    const QUrl url = wmtsCapabilitiesUrl(configured());
    EXPECT_EQ(url.toString(), u"https://maps.example.com/wmts?map=roads&SERVICE=WMTS&VERSION=1.0.0&REQUEST=GetCapabilities"_s);
    WmtsImagery ftp = configured(u"ftp://maps.example.com/wmts"_s);
    EXPECT_EQ(failureOf([&] { (void)wmtsCapabilitiesUrl(ftp); }), "Expected HTTP(S) URL without user info or fragment");
}

TEST(WmtsImagery, JsonRecord)
{
    const WmtsImagery source = WmtsImagery::fromJson(wmtsRecord());
    EXPECT_EQ(source.endpoint, QUrl(u"https://maps.example.com/wmts?map=roads"_s));
    EXPECT_EQ(source.crs, u"EPSG:3857"_s);
    EXPECT_TRUE(source.matrices.isEmpty());
    EXPECT_EQ(source.attribution, u"(c) Roads"_s);
    EXPECT_EQ(source.json(), wmtsRecord());
    // A record read from JSON has no matrices until the capabilities fill them.
    EXPECT_EQ(failureOf([&] { (void)source.request(0, 0, 0); }), "WMTS matrix count must be 1..25");

    QJsonObject spaced = wmtsRecord();
    spaced[u"endpoint"_s] = u"https://maps.example.com/w m?name=a b"_s;
    EXPECT_EQ(WmtsImagery::fromJson(spaced).json().value(u"endpoint"_s).toString(),
              u"https://maps.example.com/w%20m?name=a%20b"_s);

    struct Case {
        const char* key;
        QJsonValue value;
        const char* message;
    };
    const Case cases[] = {
        {"layer", QJsonValue(), "Invalid WMTS source text"},
        {"usageTerms", 5, "Invalid WMTS source text"},
        {"attribution", QString(8193, u'a'), "Invalid WMTS source text"},
        {"attribution", QString(8192, u'a'), ""},
        {"offline", u"false"_s, "Invalid WMTS offline setting"},
        {"endpoint", u"https://user@maps.example.com/wmts"_s, "Expected HTTP(S) WMTS endpoint without user info or fragment"},
        {"endpoint", u"https://maps.example.com/wmts#top"_s, "Expected HTTP(S) WMTS endpoint without user info or fragment"},
        {"endpoint", u"file:///tmp/wmts"_s, "Expected HTTP(S) WMTS endpoint without user info or fragment"},
        {"style", u""_s, "WMTS layer, style and matrix set are required"},
        {"endpoint", u"https://maps.example.com/wmts?LAYER=x"_s, "WMTS endpoint contains conflicting parameters"},
    };
    for (const Case& c : cases) {
        QJsonObject object = wmtsRecord();
        if (c.value.isUndefined() || c.value.isNull())
            object.remove(QString::fromLatin1(c.key));
        else
            object[QString::fromLatin1(c.key)] = c.value;
        EXPECT_EQ(failureOf([&] { (void)WmtsImagery::fromJson(object); }), c.message) << c.key;
    }
    EXPECT_EQ(failureOf([] { (void)WmtsImagery::fromJson(QJsonValue(u"text"_s)); }), "Invalid WMTS source record");
    WmtsImagery blank;
    EXPECT_EQ(failureOf([&] { (void)blank.json(); }), "Expected HTTP(S) WMTS endpoint without user info or fragment");
}

namespace {

// Tiles from the loopback server, through a source resolved from its capabilities.
class WmtsLoadTest : public ::testing::Test {
protected:
    QTemporaryDir cache;
    ImageryTest::ImageryServer server;

    void SetUp() override
    {
        server.wmtsDocument = [](const QString& href) {
            ImageryTest::WmtsDocument document;
            document.href = href;
            return document.xml();
        };
    }

    WmtsImagery resolved(const QString& path)
    {
        WmtsImagery source = configured(server.url(path).toString());
        return resolveWmtsImagerySource(source, notCancelled, cache.path());
    }

    NetworkTiles tiles(int timeoutMs = 5000) { return NetworkTiles(timeoutMs, false, cache.path()); }
};

} // namespace

TEST_F(WmtsLoadTest, DrawnTilesComeBack)
{
    const WmtsImagery source = resolved(u"/wmts"_s);
    EXPECT_EQ(source.matrices.size(), 5);
    EXPECT_EQ(source.crs, u"urn:ogc:def:crs:EPSG::3857"_s);
    NetworkTiles fetcher = tiles();
    for (const auto& [z, x, y] : {std::tuple{0, 0, 0}, std::tuple{3, 5, 2}}) {
        const QImage tile = source.load(fetcher, z, x, y, notCancelled);
        EXPECT_EQ(tile.format(), QImage::Format_RGBA8888);
        const QImage expected = ImageryTest::drawTile(QStringLiteral("EPSG:3857:%1/%2/%3").arg(z).arg(x).arg(y))
                                    .convertToFormat(QImage::Format_RGBA8888);
        EXPECT_EQ(tile, expected) << z << "/" << x << "/" << y;
    }
}

TEST_F(WmtsLoadTest, BadResponses)
{
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"/missing", "Tile download failed (HTTP 404, network error 203, attempts 1)"},
        {"/error", "Tile download failed (HTTP 500, network error 401, attempts 1)"},
        // Our budget or Qt's transfer time-out (operation cancelled) may end it first.
        {"/slow", "Network tile request timed out|Tile download failed (HTTP 200, network error 5, attempts 1)"},
        {"/garbage", "WMTS response must be a 256x256 PNG"},
        {"/jpeg", "WMTS response must be a 256x256 PNG"},
        {"/large", "WMTS response must be a 256x256 PNG"},
        {"/exception", "WMTS response must be a 256x256 PNG"},
    };
    for (const Case& c : cases) {
        const WmtsImagery source = resolved(QString::fromLatin1(c.path));
        NetworkTiles fetcher = tiles(1000);
        const std::string message = failureOf([&] { (void)source.load(fetcher, 1, 1, 0, notCancelled); });
        EXPECT_TRUE(QString::fromLatin1(c.message).split(u'|').contains(QString::fromStdString(message)))
            << c.path << ": " << message;
    }
}

TEST_F(WmtsLoadTest, CancelAndOffline)
{
    const std::atomic<bool> cancelled{true};
    const int before = server.requests();
    EXPECT_EQ(failureOf([&] { (void)resolveWmtsImagerySource(configured(server.url(u"/wmts"_s).toString()), cancelled,
                                                             cache.path()); }),
              "WMTS validation cancelled");
    EXPECT_EQ(server.requests(), before);

    QTemporaryDir empty;
    WmtsImagery offline = configured(server.url(u"/wmts"_s).toString());
    offline.offline = true;
    EXPECT_EQ(failureOf([&] { (void)resolveWmtsImagerySource(offline, notCancelled, empty.path()); }),
              "Offline tile is missing or corrupt; load this view online first");

    // What an online run stored serves the offline source.
    offline.offline = false;
    (void)resolveWmtsImagerySource(offline, notCancelled, empty.path());
    offline.offline = true;
    EXPECT_EQ(resolveWmtsImagerySource(offline, notCancelled, empty.path()).matrices.size(), 5);

    // A cancel during the tile fetch never returns a tile.
    const WmtsImagery source = resolved(u"/slow"_s);
    NetworkTiles fetcher = tiles(5000);
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel = true;
    });
    const std::string message = failureOf([&] { (void)source.load(fetcher, 0, 0, 0, cancel); });
    canceller.join();
    EXPECT_EQ(message, "Network tiles cancelled");
}

TEST_F(WmtsLoadTest, HugeCapabilitiesBodyIsRefusedByTheFetcher)
{
    const std::string message = failureOf([&] { (void)resolved(u"/huge"_s); });
    EXPECT_EQ(message, "Network tile declared size exceeds limit");
}
