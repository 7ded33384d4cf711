#include "LoopbackHttpServer.h"

#include "core/foundation/shapes/GisExtent.h"
#include "formats/web/wms/GisLayerWMS.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <atomic>
#include <cmath>
#include <limits>

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Formats::Raster::Wms::GisLayerWMS;
using Vantrel::Formats::Raster::Xyz::XyzTileProvider;
using Vantrel::Formats::Web::Testing::LoopbackHttpServer;

namespace {

QString getMap(const char* url, const char* version, const char* crs, bool transparent = true)
{
    return GisLayerWMS::buildGetMapUrlTemplate(QString::fromUtf8(url), QString::fromUtf8(version),
                                               QStringLiteral("roads,rivers"), QString(), QString(),
                                               QString::fromUtf8(crs), transparent);
}

TEST(GisLayerWMS, GetMapTemplateWorkedExample)
{
    EXPECT_EQ(getMap("/ows", "", ""),
              QStringLiteral("/ows?SERVICE=WMS&REQUEST=GetMap&VERSION=1.3.0&LAYERS=roads%2Crivers&STYLES=&FORMAT=image%2Fpng"
                             "&TRANSPARENT=TRUE&CRS=EPSG%3A3857&BBOX={bbox-epsg-3857}&WIDTH={tileSize}&HEIGHT={tileSize}"));
}

TEST(GisLayerWMS, GetMapTemplateTable)
{
    struct Case {
        const char* url;
        const char* version;
        const char* crs;
        const char* mustContain;
    };
    const Case cases[] = {
        {"/ows", " 1.3.0 ", "", "VERSION=1.3.0&"},
        {"/ows", " 1.3.0 ", "", "&CRS=EPSG%3A3857&"},
        {"/ows", "1.1.1", "", "&SRS=EPSG%3A3857&"},
        {"/ows", "1.3.0", "epsg:4326", "&CRS=epsg%3A4326&BBOX={bbox-epsg-4326-latlon}&"},
        {"/ows", "1.1.1", "epsg:4326", "&SRS=epsg%3A4326&BBOX={bbox-epsg-4326}&"},
        {"/ows", "1.3.0", "CRS:84", "&CRS=CRS%3A84&BBOX={bbox-epsg-3857}&"},
        {"/ows", "1.3.0", "EPSG:32633", "&BBOX={bbox-epsg-3857}&"},
        {"/ows?map=world", "", "", "/ows?map=world&SERVICE=WMS&"},
        {"/ows?", "", "", "/ows?SERVICE=WMS&"},
        {"/ows?map=world&", "", "", "/ows?map=world&SERVICE=WMS&"},
        {"  /ows  ", "", "", "/ows?SERVICE=WMS&"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(getMap(c.url, c.version, c.crs).contains(QString::fromUtf8(c.mustContain)))
            << c.url << " " << c.version << " " << c.crs << " -> " << getMap(c.url, c.version, c.crs).toStdString();
    EXPECT_TRUE(getMap("   ", "", "").isEmpty());
    EXPECT_TRUE(getMap("/ows", "", "", false).contains(QStringLiteral("TRANSPARENT=FALSE")));
    EXPECT_TRUE(getMap("  /ows  ", "", "").startsWith(QStringLiteral("/ows?")));
}

TEST(GisLayerWMS, CapabilitiesUrl)
{
    EXPECT_EQ(GisLayerWMS::buildGetCapabilitiesUrl(QStringLiteral("/ows"), QString()),
              QStringLiteral("/ows?SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.3.0"));
    EXPECT_EQ(GisLayerWMS::buildGetCapabilitiesUrl(QStringLiteral("/ows?map=a"), QStringLiteral(" 1.1.1 ")),
              QStringLiteral("/ows?map=a&SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.1.1"));
    EXPECT_TRUE(GisLayerWMS::buildGetCapabilitiesUrl(QStringLiteral(" "), QString()).isEmpty());
}

QUrlQuery infoQuery(const QString& url)
{
    return QUrlQuery(QUrl(url));
}

TEST(GisLayerWMS, FeatureInfoPixelAndItems)
{
    const GisExtent extent(-1000, -2000, 3000, 4000);
    const QString map13 = getMap("https://h/ows?map=w", "1.3.0", "");
    QUrlQuery q = infoQuery(GisLayerWMS::buildFeatureInfoUrl(map13, extent, QSize(256, 256), QPointF(-3.7, 300.2),
                                                              QString(), 0));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("I")), QStringLiteral("0"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("J")), QStringLiteral("255"));
    EXPECT_FALSE(q.hasQueryItem(QStringLiteral("X")));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("REQUEST")), QStringLiteral("GetFeatureInfo"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("QUERY_LAYERS"), QUrl::FullyDecoded), QStringLiteral("roads,rivers"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("INFO_FORMAT"), QUrl::FullyDecoded), QStringLiteral("text/plain"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("FEATURE_COUNT")), QStringLiteral("1"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("BBOX"), QUrl::FullyDecoded),
              QStringLiteral("-1000.00000000,-2000.00000000,3000.00000000,4000.00000000"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("map")), QStringLiteral("w"));
    QStringList keys;
    for (const auto& item : q.queryItems())
        keys.append(item.first);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("map"), QStringLiteral("SERVICE"), QStringLiteral("VERSION"),
                                 QStringLiteral("TRANSPARENT"), QStringLiteral("CRS"), QStringLiteral("REQUEST"),
                                 QStringLiteral("LAYERS"), QStringLiteral("QUERY_LAYERS"), QStringLiteral("STYLES"),
                                 QStringLiteral("FORMAT"), QStringLiteral("INFO_FORMAT"),
                                 QStringLiteral("FEATURE_COUNT"), QStringLiteral("BBOX"), QStringLiteral("WIDTH"),
                                 QStringLiteral("HEIGHT"), QStringLiteral("I"), QStringLiteral("J")}));

    const QString map11 = getMap("https://h/ows", "1.1.1", "");
    q = infoQuery(GisLayerWMS::buildFeatureInfoUrl(map11, extent, QSize(0, 0), QPointF(10, 10),
                                                   QStringLiteral(" application/json "), 7));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("X")), QStringLiteral("0"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("Y")), QStringLiteral("0"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("WIDTH")), QStringLiteral("1"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("HEIGHT")), QStringLiteral("1"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("FEATURE_COUNT")), QStringLiteral("7"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("INFO_FORMAT"), QUrl::FullyDecoded), QStringLiteral("application/json"));
}

// Feature info names the layers and styles exactly as GetMap does: a "+"
// left as it is would reach the server as a space.
TEST(GisLayerWMS, FeatureInfoEncodesLayersAsGetMap)
{
    struct Case {
        const char* layers;
        const char* styles;
        const char* items;
    };
    const Case cases[] = {
        {"roads+rivers,a&b", "", "&LAYERS=roads%2Brivers%2Ca%26b&QUERY_LAYERS=roads%2Brivers%2Ca%26b&STYLES=&"},
        {"roads,rivers", "a+b", "&LAYERS=roads%2Crivers&QUERY_LAYERS=roads%2Crivers&STYLES=a%2Bb&"},
        {"m\u00fcnster river", "", "&LAYERS=m%C3%BCnster%20river&QUERY_LAYERS=m%C3%BCnster%20river&STYLES=&"},
    };
    for (const Case& c : cases) {
        const QString layers = QString::fromUtf8(c.layers);
        const QString map = GisLayerWMS::buildGetMapUrlTemplate(QStringLiteral("https://h/ows?map=a%2Bb"),
                                                                QString(), layers, QString::fromUtf8(c.styles),
                                                                QString(), QString(), true);
        const QString info = GisLayerWMS::buildFeatureInfoUrl(map, GisExtent(0, 0, 1, 1), QSize(10, 10),
                                                              QPointF(1, 1), QString(), 1);
        const QString items = QString::fromUtf8(c.items);
        const QString getMapLayers = items.section(QLatin1Char('&'), 1, 1);
        EXPECT_TRUE(map.contains(QLatin1Char('&') + getMapLayers + QLatin1Char('&'))) << map.toStdString();
        EXPECT_TRUE(info.contains(items)) << info.toStdString();
        // The service's own items are sent as they were written.
        EXPECT_TRUE(info.startsWith(QStringLiteral("https://h/ows?map=a%2Bb&SERVICE=WMS&"))) << info.toStdString();
        EXPECT_EQ(QUrlQuery(QUrl(info)).queryItemValue(QStringLiteral("QUERY_LAYERS"), QUrl::FullyDecoded), layers);
    }
}

TEST(GisLayerWMS, FeatureInfoRemovesMixedCaseKeys)
{
    const QString map = QStringLiteral("https://h/ows?SERVICE=WMS&request=GetMap&VERSION=1.1.1&Bbox=1,2,3,4&layers=a&TRANSPARENT=TRUE");
    const QUrlQuery q = infoQuery(GisLayerWMS::buildFeatureInfoUrl(map, GisExtent(0, 0, 1, 1), QSize(10, 10),
                                                                    QPointF(1, 1), QString(), 1));
    QStringList keys;
    for (const auto& item : q.queryItems())
        keys.append(item.first);
    EXPECT_FALSE(keys.contains(QStringLiteral("request")));
    EXPECT_FALSE(keys.contains(QStringLiteral("Bbox")));
    EXPECT_FALSE(keys.contains(QStringLiteral("layers")));
    EXPECT_EQ(keys.mid(0, 3), (QStringList{QStringLiteral("SERVICE"), QStringLiteral("VERSION"), QStringLiteral("TRANSPARENT")}));
    // A lower-case key still gives the layers when no exact one exists.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("LAYERS")), QStringLiteral("a"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("X")), QStringLiteral("1"));
}

// The geographic box agrees with the inverse Web Mercator formula (the one
// gdaltransform applies between EPSG:3857 and EPSG:4326).
TEST(GisLayerWMS, FeatureInfoGeographicBox)
{
    const GisExtent extent(-20037508.342789244, 0, 0, 20037508.342789244);
    for (const char* version : {"1.3.0", "1.1.1"}) {
        const QString map = getMap("https://h/ows", version, "EPSG:4326");
        const QUrlQuery q = infoQuery(GisLayerWMS::buildFeatureInfoUrl(map, extent, QSize(256, 256), QPointF(1, 1),
                                                                        QString(), 1));
        const QString expected = QString::fromUtf8(version).startsWith(QStringLiteral("1.3"))
            ? QStringLiteral("0.00000000,-180.00000000,85.05112878,0.00000000")
            : QStringLiteral("-180.00000000,0.00000000,0.00000000,85.05112878");
        EXPECT_EQ(q.queryItemValue(QStringLiteral("BBOX"), QUrl::FullyDecoded), expected) << version;
    }
}

// NaN and huge clicks have no int of their own: clamped in double first.
TEST(GisLayerWMS, FeatureInfoPixelEdgeValues)
{
    const QString map = getMap("https://h/ows", "1.3.0", "");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double x, y;
        const char* i;
        const char* j;
    } cases[] = {{nan, nan, "0", "0"}, {1e300, -1e300, "99", "0"}, {-1e300, 1e300, "0", "49"},
                 {std::numeric_limits<double>::infinity(), 5.5, "99", "5"}};
    for (const auto& c : cases) {
        const QUrlQuery q = infoQuery(GisLayerWMS::buildFeatureInfoUrl(map, GisExtent(0, 0, 1, 1), QSize(100, 50),
                                                                        QPointF(c.x, c.y), QString(), 1));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("I")), QString::fromUtf8(c.i));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("J")), QString::fromUtf8(c.j));
    }
}

GisLayerWMS makeLayer(const QString& serviceUrl)
{
    return GisLayerWMS(QString(), serviceUrl, QStringLiteral("roads"), QString(), QString(), QString(), QString(), true,
                       0, 19, 256, QString());
}

TEST(GisLayerWMS, DefaultsAndSetters)
{
    GisLayerWMS layer = makeLayer(QStringLiteral("https://h/ows"));
    EXPECT_EQ(layer.name(), QStringLiteral("WMS Layer"));
    EXPECT_TRUE(layer.version().isEmpty());
    EXPECT_TRUE(layer.crs().isEmpty());
    EXPECT_TRUE(layer.format().isEmpty());
    EXPECT_TRUE(layer.getMapUrlTemplate().contains(QStringLiteral("VERSION=1.3.0&")));
    EXPECT_EQ(layer.getCapabilitiesUrl(), QStringLiteral("https://h/ows?SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.3.0"));

    const QString before = layer.getMapUrlTemplate();
    layer.setLayers(QStringLiteral("roads"));
    layer.setTransparent(true);
    EXPECT_EQ(layer.getMapUrlTemplate(), before);
    layer.setLayers(QStringLiteral("rivers"));
    EXPECT_TRUE(layer.getMapUrlTemplate().contains(QStringLiteral("LAYERS=rivers")));
    layer.setVersion(QStringLiteral("1.1.1"));
    EXPECT_TRUE(layer.getMapUrlTemplate().contains(QStringLiteral("&SRS=EPSG%3A3857&")));
    layer.setTransparent(false);
    EXPECT_TRUE(layer.getMapUrlTemplate().contains(QStringLiteral("TRANSPARENT=FALSE")));
    layer.setServiceUrl(QStringLiteral("  "));
    EXPECT_TRUE(layer.getMapUrlTemplate().isEmpty());
    EXPECT_FALSE(layer.provider().isOpen());
}

class GisLayerWMSOnLoopback : public ::testing::Test {
protected:
    void TearDown() override { XyzTileProvider::waitForTileDownloads(); }
    LoopbackHttpServer server;
};

TEST_F(GisLayerWMSOnLoopback, SettersKeepOrEmptyTheMemoryCache)
{
    GisLayerWMS layer = makeLayer(server.baseUrl() + QStringLiteral("/ows"));
    ASSERT_FALSE(layer.provider().readTile(1, 0, 0).isNull());
    layer.setLayers(QStringLiteral("roads"));
    layer.setTransparent(true);
    EXPECT_FALSE(layer.provider().readMemoryTile(1, 0, 0).isNull());
    layer.setStyles(QStringLiteral("dark"));
    EXPECT_TRUE(layer.provider().readMemoryTile(1, 0, 0).isNull());
}

TEST_F(GisLayerWMSOnLoopback, TileIsOneGetMapRequest)
{
    GisLayerWMS layer = makeLayer(server.baseUrl() + QStringLiteral("/ows"));
    std::atomic<int> callbacks{0};
    ASSERT_TRUE(layer.provider().requestTile(1, 0, 0, [&] { ++callbacks; }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(callbacks.load(), 1);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].path, QByteArray("/ows"));
    EXPECT_EQ(server.requests()[0].rawQuery,
              QByteArray("SERVICE=WMS&REQUEST=GetMap&VERSION=1.3.0&LAYERS=roads&STYLES=&FORMAT=image%2Fpng"
                         "&TRANSPARENT=TRUE&CRS=EPSG%3A3857&BBOX=-20037508.34278924,0.00000000,0.00000000,"
                         "20037508.34278924&WIDTH=256&HEIGHT=256"));
    const QImage tile = layer.provider().readMemoryTile(1, 0, 0);
    EXPECT_EQ(tile.size(), QSize(256, 256));

    // A ServiceException answered with status 200 is no image: a failed tile.
    layer.setLayers(QStringLiteral("unknown"));
    bool called = false;
    ASSERT_TRUE(layer.provider().requestTile(1, 0, 0, [&] { called = true; }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_FALSE(called);
    EXPECT_EQ(layer.provider().diagnosticsSnapshot().downloadsFailed, 1);
}

} // namespace
