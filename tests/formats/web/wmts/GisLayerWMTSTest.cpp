#include "LoopbackHttpServer.h"

#include "formats/web/wmts/GisLayerWMTS.h"

#include <gtest/gtest.h>

#include <atomic>

using Vantrel::Formats::Raster::Wmts::GisLayerWMTS;
using Vantrel::Formats::Raster::Xyz::XyzTileProvider;
using Vantrel::Formats::Web::Testing::LoopbackHttpServer;

namespace {

TEST(GisLayerWMTS, KvpTemplateWorkedExampleAndJoining)
{
    EXPECT_EQ(GisLayerWMTS::buildKvpUrlTemplate(QStringLiteral("/wmts"), QStringLiteral("ortho"), QString(), QString(), QString()),
              QStringLiteral("/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=ortho&STYLE=default&FORMAT=image%2Fpng"
                             "&TILEMATRIXSET=WebMercatorQuad&TILEMATRIX={z}&TILEROW={y}&TILECOL={x}"));
    EXPECT_TRUE(GisLayerWMTS::buildKvpUrlTemplate(QStringLiteral("/wmts?k=v"), QStringLiteral(" a b "), QStringLiteral("s"),
                                                  QStringLiteral("image/jpeg"), QStringLiteral("EPSG:3857"))
                    .startsWith(QStringLiteral("/wmts?k=v&SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=a%20b&STYLE=s"
                                               "&FORMAT=image%2Fjpeg&TILEMATRIXSET=EPSG%3A3857&")));
    EXPECT_TRUE(GisLayerWMTS::buildKvpUrlTemplate(QStringLiteral("/wmts?"), QString(), QString(), QString(), QString())
                    .startsWith(QStringLiteral("/wmts?SERVICE=WMTS&")));
    EXPECT_TRUE(GisLayerWMTS::buildKvpUrlTemplate(QStringLiteral("/wmts?a=1&"), QString(), QString(), QString(), QString())
                    .startsWith(QStringLiteral("/wmts?a=1&SERVICE=WMTS&")));
    EXPECT_TRUE(GisLayerWMTS::buildKvpUrlTemplate(QStringLiteral(" "), QStringLiteral("x"), QString(), QString(), QString()).isEmpty());
    EXPECT_EQ(GisLayerWMTS::buildGetCapabilitiesUrl(QStringLiteral("/wmts")),
              QStringLiteral("/wmts?SERVICE=WMTS&REQUEST=GetCapabilities&VERSION=1.0.0"));
    EXPECT_TRUE(GisLayerWMTS::buildGetCapabilitiesUrl(QString()).isEmpty());
}

TEST(GisLayerWMTS, RestConversion)
{
    EXPECT_EQ(GisLayerWMTS::restTemplateToTileTemplate(
                  QStringLiteral("/tiles/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png")),
              QStringLiteral("/tiles/{style}/{tileMatrixSet}/{z}/{y}/{x}.png"));
    EXPECT_EQ(GisLayerWMTS::restTemplateToTileTemplate(QStringLiteral("/{tilematrix}/{TILEROW}/{x}")),
              QStringLiteral("/{z}/{y}/{x}"));
}

TEST(GisLayerWMTS, ConstructorsAndModes)
{
    GisLayerWMTS kvp(QString(), QStringLiteral("/wmts"), QStringLiteral("ortho"), QString(), QString(), QString(), 0, 19,
                     256, QString());
    EXPECT_EQ(kvp.name(), QStringLiteral("WMTS Layer"));
    EXPECT_TRUE(kvp.style().isEmpty() && kvp.format().isEmpty() && kvp.tileMatrixSet().isEmpty());
    EXPECT_FALSE(kvp.usesCustomUrlTemplate());
    EXPECT_EQ(kvp.getCapabilitiesUrl(), QStringLiteral("/wmts?SERVICE=WMTS&REQUEST=GetCapabilities&VERSION=1.0.0"));

    GisLayerWMTS rest(QString(), QStringLiteral("/tiles/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png"), 0,
                      19, 256, QString());
    EXPECT_EQ(rest.name(), QStringLiteral("WMTS Layer"));
    EXPECT_TRUE(rest.usesCustomUrlTemplate());
    EXPECT_EQ(rest.getTileUrlTemplate(), QStringLiteral("/tiles/{style}/{tileMatrixSet}/{z}/{y}/{x}.png"));
    EXPECT_TRUE(rest.getCapabilitiesUrl().isEmpty());
    // The two tokens stay literal in the request URL.
    EXPECT_EQ(rest.provider().tileUrl(3, 1, 2), QStringLiteral("/tiles/{style}/{tileMatrixSet}/3/2/1.png"));
    rest.clearCustomUrlTemplate();
    EXPECT_TRUE(rest.getTileUrlTemplate().isEmpty());
    EXPECT_FALSE(rest.provider().isOpen());

    GisLayerWMTS emptyRest(QStringLiteral("n"), QString(), 0, 19, 256, QString());
    EXPECT_FALSE(emptyRest.usesCustomUrlTemplate());

    kvp.setCustomUrlTemplate(QStringLiteral("/c/{TileMatrix}/{TileCol}/{TileRow}"));
    EXPECT_EQ(kvp.getTileUrlTemplate(), QStringLiteral("/c/{z}/{x}/{y}"));
    kvp.setLayer(QStringLiteral("other"));
    EXPECT_EQ(kvp.getTileUrlTemplate(), QStringLiteral("/c/{z}/{x}/{y}"));
    EXPECT_EQ(kvp.layer(), QStringLiteral("other"));
    kvp.clearCustomUrlTemplate();
    EXPECT_TRUE(kvp.getTileUrlTemplate().contains(QStringLiteral("LAYER=other")));
    kvp.setCustomUrlTemplate(QStringLiteral("/c/{z}"));
    kvp.setCustomUrlTemplate(QString());
    EXPECT_FALSE(kvp.usesCustomUrlTemplate());
    EXPECT_TRUE(kvp.getTileUrlTemplate().contains(QStringLiteral("LAYER=other")));
}

class GisLayerWMTSOnLoopback : public ::testing::Test {
protected:
    void TearDown() override { XyzTileProvider::waitForTileDownloads(); }
    LoopbackHttpServer server;
};

TEST_F(GisLayerWMTSOnLoopback, ClearWithoutCustomTemplateKeepsTheCache)
{
    GisLayerWMTS kvp(QString(), server.baseUrl() + QStringLiteral("/wmts"), QStringLiteral("ortho"), QString(), QString(),
                     QString(), 0, 19, 256, QString());
    ASSERT_FALSE(kvp.provider().readTile(2, 1, 3).isNull());
    kvp.clearCustomUrlTemplate();
    kvp.setLayer(QStringLiteral("ortho"));
    EXPECT_FALSE(kvp.provider().readMemoryTile(2, 1, 3).isNull());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].rawQuery, QByteArray("SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=ortho&STYLE=default"
                                               "&FORMAT=image%2Fpng&TILEMATRIXSET=WebMercatorQuad&TILEMATRIX=2&TILEROW=3&TILECOL=1"));
    const QImage tile = kvp.provider().readMemoryTile(2, 1, 3);
    EXPECT_EQ(tile.pixelColor(0, 0), QColor(40, 1, 3));
}

TEST_F(GisLayerWMTSOnLoopback, RestLayerFetchesItsTile)
{
    GisLayerWMTS rest(QStringLiteral("r"), server.baseUrl() + QStringLiteral("/wmts/ortho/default/WebMercatorQuad/{TileMatrix}/{TileRow}/{TileCol}.png"),
                      0, 19, 256, QString());
    std::atomic<int> callbacks{0};
    ASSERT_TRUE(rest.provider().requestTile(4, 5, 6, [&] { ++callbacks; }, 0, 0));
    XyzTileProvider::waitForTileDownloads();
    EXPECT_EQ(callbacks.load(), 1);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].path, QByteArray("/wmts/ortho/default/WebMercatorQuad/4/6/5.png"));
    EXPECT_EQ(rest.provider().readMemoryTile(4, 5, 6).pixelColor(0, 0), QColor(80, 5, 6));
}

} // namespace
