#include "viewer3d/imagery/WmsImagery.h"

#include "tests/viewer3d/NotCancelled.h"
#include "support/viewer3d/imagery/ImageryTestServer.h"
#include "viewer3d/tiles/NetworkTiles.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <atomic>
#include <thread>

using namespace Vantrel3D;
using namespace Qt::StringLiterals;
using ImageryTest::failureOf;

namespace {

using Vantrel3DTest::notCancelled;

WmsImagery source(const QString& endpoint = u"https://maps.example.com/wms?map=/srv/roads.map"_s)
{
    return ImageryTest::wmsSource(endpoint);
}

QString bboxOf(const QUrl& url)
{
    return QUrlQuery(url).queryItemValue(u"BBOX"_s, QUrl::FullyDecoded);
}

} // namespace

TEST(WmsImagery, TileBoxes)
{
    const WmsImagery s = source();
    EXPECT_EQ(bboxOf(s.request(1, 1, 1)), u"0,-20037508.342789244,20037508.342789244,0"_s);
    EXPECT_EQ(bboxOf(s.request(0, 0, 0)),
              u"-20037508.342789244,-20037508.342789244,20037508.342789244,20037508.342789244"_s);
    // Row 0 is the northernmost row.
    EXPECT_EQ(bboxOf(s.request(1, 0, 0)), u"-20037508.342789244,0,0,20037508.342789244"_s);
}

TEST(WmsImagery, RequestKeepsTheEndpointItemsFirst)
{
    WmsImagery s = source();
    s.style = u"dark"_s;
    const QList<QPair<QString, QString>> items = QUrlQuery(s.request(2, 3, 1)).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items[0], (QPair<QString, QString>{u"map"_s, u"/srv/roads.map"_s}));
    QStringList names;
    for (const auto& item : items.mid(1))
        names << item.first;
    EXPECT_EQ(names, (QStringList{u"SERVICE"_s, u"VERSION"_s, u"REQUEST"_s, u"LAYERS"_s, u"STYLES"_s, u"CRS"_s,
                                  u"BBOX"_s, u"WIDTH"_s, u"HEIGHT"_s, u"FORMAT"_s, u"TRANSPARENT"_s, u"EXCEPTIONS"_s}));
    EXPECT_EQ(items[4].second, u"roads"_s);
    EXPECT_EQ(items[5].second, u"dark"_s);
    EXPECT_EQ(items[6].second, u"EPSG:3857"_s);
    EXPECT_EQ(items[11].second, u"TRUE"_s);
    EXPECT_EQ(items[12].second, u"XML"_s);
    // No style asks for the default one with an empty value.
    EXPECT_TRUE(source().request(0, 0, 0).toString().contains(u"&STYLES=&"_s));
}

TEST(WmsImagery, SettingAndTileChecks)
{
    struct Case {
        const char* name;
        std::function<void(WmsImagery&)> change;
        int z, x, y;
        const char* message;
    };
    const Case cases[] = {
        {"layers item", [](WmsImagery& s) { s.endpoint = QUrl(u"https://maps.example.com/wms?Layers=a"_s); }, 0, 0, 0,
         "WMS endpoint contains a conflicting GetMap parameter"},
        {"srs item", [](WmsImagery& s) { s.endpoint = QUrl(u"https://maps.example.com/wms?srs=x"_s); }, 0, 0, 0,
         "WMS endpoint contains a conflicting GetMap parameter"},
        {"comma in layer", [](WmsImagery& s) { s.layer = u"roads,rivers"_s; }, 0, 0, 0,
         "WMS requires one layer and at most one style"},
        {"comma in style", [](WmsImagery& s) { s.style = u"a,b"_s; }, 0, 0, 0,
         "WMS requires one layer and at most one style"},
        {"blank layer", [](WmsImagery& s) { s.layer = u"  "_s; }, 0, 0, 0, "WMS requires one layer and at most one style"},
        {"EPSG:4326", [](WmsImagery& s) { s.crs = u"EPSG:4326"_s; }, 0, 0, 0, "WMS imagery currently requires EPSG:3857"},
        {"user info", [](WmsImagery& s) { s.endpoint = QUrl(u"https://u:p@maps.example.com/wms"_s); }, 0, 0, 0,
         "Expected HTTP(S) WMS endpoint without user info or fragment"},
        {"no host", [](WmsImagery& s) { s.endpoint = QUrl(u"https:///wms"_s); }, 0, 0, 0,
         "Expected HTTP(S) WMS endpoint without user info or fragment"},
        {"z 25", [](WmsImagery&) {}, 25, 0, 0, "WMS zoom must be between 0 and 24"},
        {"z -1", [](WmsImagery&) {}, -1, 0, 0, "WMS zoom must be between 0 and 24"},
        {"x 2 at z 1", [](WmsImagery&) {}, 1, 2, 0, "WMS tile is outside its matrix"},
        {"y -1", [](WmsImagery&) {}, 1, 0, -1, "WMS tile is outside its matrix"},
        {"z 24 corner", [](WmsImagery&) {}, 24, (1 << 24) - 1, (1 << 24) - 1, ""},
    };
    for (const Case& c : cases) {
        WmsImagery s = source();
        c.change(s);
        EXPECT_EQ(failureOf([&] { (void)s.request(c.z, c.x, c.y); }), c.message) << c.name;
    }
}

TEST(WmsImagery, JsonRecord)
{
    const QJsonObject record{{u"endpoint"_s, u"https://maps.example.com/w%20ms?map=%2Fsrv%2Fa%20b.map"_s},
                             {u"layer"_s, u" roads "_s},
                             {u"style"_s, u""_s},
                             {u"crs"_s, u"EPSG:3857"_s},
                             {u"attribution"_s, u"(c) Roads"_s},
                             {u"usageTerms"_s, u""_s},
                             {u"offline"_s, true}};
    const WmsImagery s = WmsImagery::fromJson(record);
    EXPECT_EQ(s.layer, u" roads "_s);
    EXPECT_TRUE(s.offline);
    EXPECT_EQ(s.json(), record);
    EXPECT_EQ(QUrlQuery(s.request(0, 0, 0)).queryItemValue(u"LAYERS"_s), u" roads "_s);

    struct Case {
        const char* key;
        QJsonValue value;
        const char* message;
    };
    const Case cases[] = {
        {"crs", QJsonValue(QJsonValue::Undefined), "Invalid WMS source text"},
        {"style", 1, "Invalid WMS source text"},
        {"layer", QString(8193, u'a'), "Invalid WMS source text"},
        {"offline", 0, "Invalid WMS offline setting"},
        {"crs", u"EPSG:4326"_s, "WMS imagery currently requires EPSG:3857"},
        {"endpoint", u"https://maps.example.com/wms?BBOX=1"_s, "WMS endpoint contains a conflicting GetMap parameter"},
    };
    for (const Case& c : cases) {
        QJsonObject object = record;
        if (c.value.isUndefined())
            object.remove(QString::fromLatin1(c.key));
        else
            object[QString::fromLatin1(c.key)] = c.value;
        EXPECT_EQ(failureOf([&] { (void)WmsImagery::fromJson(object); }), c.message) << c.key;
    }
    EXPECT_EQ(failureOf([] { (void)WmsImagery::fromJson(QJsonValue(3)); }), "Invalid WMS source record");
    EXPECT_EQ(failureOf([] { (void)WmsImagery().json(); }),
              "Expected HTTP(S) WMS endpoint without user info or fragment");
}

namespace {

class WmsLoadTest : public ::testing::Test {
protected:
    QTemporaryDir cache;
    ImageryTest::ImageryServer server;

    NetworkTiles tiles(int timeoutMs = 5000) { return NetworkTiles(timeoutMs, false, cache.path()); }
};

} // namespace

TEST_F(WmsLoadTest, DrawnTileComesBack)
{
    const WmsImagery s = source(server.url(u"/wms?map=roads"_s).toString());
    NetworkTiles fetcher = tiles();
    for (const auto& [z, x, y] : {std::tuple{1, 1, 1}, std::tuple{4, 9, 3}}) {
        const QImage tile = s.load(fetcher, z, x, y, notCancelled);
        EXPECT_EQ(tile.format(), QImage::Format_RGBA8888);
        const QImage expected =
            ImageryTest::drawTile(ImageryTest::wmsLabel(bboxOf(s.request(z, x, y)))).convertToFormat(QImage::Format_RGBA8888);
        EXPECT_EQ(tile, expected) << z << "/" << x << "/" << y;
    }
    EXPECT_EQ(s.load(fetcher, 1, 1, 1, notCancelled),
              ImageryTest::drawTile(ImageryTest::wmsLabel(u"0,-20037508.342789244,20037508.342789244,0"_s))
                  .convertToFormat(QImage::Format_RGBA8888));
}

TEST_F(WmsLoadTest, BadResponses)
{
    const char* pngMessage = "WMS response must be a 256x256 PNG; check layer, CRS and service exceptions";
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"/large", pngMessage},
        {"/jpeg", pngMessage},
        {"/exception", pngMessage},
        {"/garbage", pngMessage},
        {"/missing", "Tile download failed (HTTP 404, network error 203, attempts 1)"},
        {"/error", "Tile download failed (HTTP 500, network error 401, attempts 1)"},
        // Our budget or Qt's transfer time-out (operation cancelled) may end it first.
        {"/slow", "Network tile request timed out|Tile download failed (HTTP 200, network error 5, attempts 1)"},
    };
    for (const Case& c : cases) {
        const WmsImagery s = source(server.url(QString::fromLatin1(c.path)).toString());
        NetworkTiles fetcher = tiles(1000);
        const std::string message = failureOf([&] { (void)s.load(fetcher, 2, 1, 1, notCancelled); });
        EXPECT_TRUE(QString::fromLatin1(c.message).split(u'|').contains(QString::fromStdString(message)))
            << c.path << ": " << message;
    }
}

TEST_F(WmsLoadTest, CancelDuringTheFetchReturnsNoTile)
{
    const WmsImagery s = source(server.url(u"/slow"_s).toString());
    NetworkTiles fetcher = tiles(5000);
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel = true;
    });
    bool returned = false;
    const std::string message = failureOf([&] {
        (void)s.load(fetcher, 0, 0, 0, cancel);
        returned = true;
    });
    canceller.join();
    EXPECT_FALSE(returned);
    EXPECT_EQ(message, "Network tiles cancelled");
}
