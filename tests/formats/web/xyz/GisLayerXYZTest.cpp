#include "XyzTileProviderTestAccess.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "formats/web/xyz/GisLayerXyzPresets.h"
#include "formats/web/xyz/XyzLayerPreset.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Vantrel::Formats::Raster::Xyz;
using Access = XyzTileProviderTestAccess;

namespace {

const QString Url = QStringLiteral("https://t.example/{z}/{x}/{y}.png");

TEST(GisLayerXYZ, ClampsZoomsAndTileSize)
{
    struct Case {
        int minIn, maxIn, sizeIn;
        int minOut, maxOut, sizeOut;
    };
    const Case cases[] = {
        {-5, 30, 256, 0, 21, 256},
        {15, 3, 256, 3, 15, 256},
        {25, 22, 256, 21, 21, 256},
        {0, 10, 0, 0, 10, 1},
        {0, 10, -7, 0, 10, 1},
    };
    for (const Case& c : cases) {
        GisLayerXYZ layer(QStringLiteral("L"), Url, c.minIn, c.maxIn, c.sizeIn, QString());
        EXPECT_EQ(layer.minZoom(), c.minOut);
        EXPECT_EQ(layer.maxZoom(), c.maxOut);
        EXPECT_EQ(layer.tileSize(), c.sizeOut);
        EXPECT_EQ(layer.provider().tileSize(), c.sizeOut);
    }
}

TEST(GisLayerXYZ, ZoomSettersKeepOrder)
{
    GisLayerXYZ a(QStringLiteral("L"), Url, 0, 10, 256, QString());
    a.setMinZoom(18);
    EXPECT_EQ(a.minZoom(), 18);
    EXPECT_EQ(a.maxZoom(), 18);
    GisLayerXYZ b(QStringLiteral("L"), Url, 5, 19, 256, QString());
    b.setMaxZoom(2);
    EXPECT_EQ(b.minZoom(), 2);
    EXPECT_EQ(b.maxZoom(), 2);
    b.setMaxZoom(99);
    EXPECT_EQ(b.maxZoom(), 21);
    b.setMinZoom(-1);
    EXPECT_EQ(b.minZoom(), 0);
}

// Computed in 64 bits: sizes past the int range are stored as 0 instead of
// wrapping into a wrong positive size.
TEST(GisLayerXYZ, RasterSizeFromTileSizeAndMaximumZoom)
{
    struct Case {
        int tileSize, maxZoom, expected;
    };
    const Case cases[] = {
        {256, 19, 134217728}, {256, 0, 256}, {256, 21, 536870912}, {1024, 21, 0}, {4352, 21, 0}, {1, 21, 2097152},
    };
    for (const Case& c : cases) {
        GisLayerXYZ layer(QStringLiteral("L"), Url, 0, c.maxZoom, c.tileSize, QString());
        EXPECT_EQ(layer.width(), c.expected) << c.tileSize << "@" << c.maxZoom;
        EXPECT_EQ(layer.height(), c.expected) << c.tileSize << "@" << c.maxZoom;
        const auto e = layer.extent();
        EXPECT_DOUBLE_EQ(e.xMin(), -20037508.342789244);
        EXPECT_DOUBLE_EQ(e.yMax(), 20037508.342789244);
    }
    GisLayerXYZ layer(QStringLiteral("L"), Url, 0, 19, 256, QString());
    layer.setTileSize(512);
    EXPECT_EQ(layer.width(), 268435456);
    layer.setMaxZoom(3);
    EXPECT_EQ(layer.width(), 4096);
}

TEST(GisLayerXYZ, NameCacheFolderAndCoordinateSystem)
{
    GisLayerXYZ unnamed(QString(), Url, 0, 19, 256, QStringLiteral("(c) x"));
    EXPECT_EQ(unnamed.name(), QStringLiteral("XYZ Layer"));
    EXPECT_EQ(unnamed.provider().defaultCacheFolderName(), QStringLiteral("XYZ Layer"));
    EXPECT_EQ(unnamed.attribution(), QStringLiteral("(c) x"));
    ASSERT_NE(unnamed.coordinateSystem(), nullptr);
    EXPECT_EQ(unnamed.coordinateSystem()->epsgCode(), 3857);
    GisLayerXYZ blanks(QStringLiteral("  "), Url, 0, 19, 256, QString());
    EXPECT_EQ(blanks.name(), QStringLiteral("  "));

    GisLayerXYZ layer(QStringLiteral("First"), Url, 0, 19, 256, QString());
    const QString before = layer.cacheDirectory();
    layer.setName(QStringLiteral("Second"));
    EXPECT_EQ(layer.cacheDirectory(), before);
    EXPECT_TRUE(before.endsWith(QStringLiteral("Cache/First")));
}

TEST(GisLayerXYZ, OpenCloseImageAndProvider)
{
    GisLayerXYZ layer(QStringLiteral("L"), Url, 0, 19, 256, QString());
    EXPECT_FALSE(layer.isOpen());
    EXPECT_TRUE(layer.image().isNull());
    layer.open();
    EXPECT_TRUE(layer.isOpen());
    EXPECT_TRUE(layer.image().isNull());
    EXPECT_EQ(layer.layerProvider(), &layer.provider());
    const GisLayerXYZ& constLayer = layer;
    EXPECT_EQ(constLayer.layerProvider(), &constLayer.provider());
    layer.close();
    EXPECT_FALSE(layer.isOpen());
    layer.open();
    EXPECT_TRUE(layer.isOpen());
}

TEST(GisLayerXYZ, SettersForwardToProvider)
{
    GisLayerXYZ layer(QStringLiteral("L"), Url, 0, 19, 256, QString());
    layer.setUrlTemplate(QStringLiteral("https://other/{z}"));
    EXPECT_EQ(layer.urlTemplate(), QStringLiteral("https://other/{z}"));
    EXPECT_EQ(layer.provider().urlTemplate(), QStringLiteral("https://other/{z}"));
    EXPECT_EQ(layer.width(), 134217728);
    layer.setCacheDirectory(QStringLiteral("/tmp/c/./d/"));
    EXPECT_EQ(layer.configuredCacheDirectory(), QStringLiteral("/tmp/c/d"));
    EXPECT_EQ(layer.cacheDirectory(), QStringLiteral("/tmp/c/d"));
    layer.setLocalCacheEnabled(true);
    EXPECT_TRUE(layer.localCacheEnabled());
    layer.setAttribution(QStringLiteral("a"));
    EXPECT_EQ(layer.provider().attribution(), QStringLiteral("a"));
}

TEST(XyzLayerPresets, CatalogueRows)
{
    const XyzLayerPreset empty;
    EXPECT_TRUE(empty.name.isEmpty() && empty.urlTemplate.isEmpty() && empty.attribution.isEmpty());
    EXPECT_EQ(empty.minZoom, 0);
    EXPECT_EQ(empty.maxZoom, 19);
    EXPECT_EQ(empty.tileSize, 256);

    QList<XyzLayerPreset> presets = predefinedXyzLayerPresets();
    ASSERT_EQ(presets.size(), 27);
    EXPECT_EQ(presets[0].name, QStringLiteral("Bing Virtual Earth"));
    EXPECT_EQ(presets[23].name, QStringLiteral("Mapzen Global Terrain"));
    EXPECT_EQ(presets[24].name, QStringLiteral("Gempa"));
    EXPECT_EQ(presets[25].name, QStringLiteral("OpenStreetMap"));
    EXPECT_EQ(presets[26].name, QStringLiteral("OpenTopoMap"));
    for (const XyzLayerPreset& p : presets) {
        EXPECT_TRUE(p.attribution.isEmpty());
        EXPECT_EQ(p.minZoom, 0);
        EXPECT_EQ(p.maxZoom, 19);
        EXPECT_EQ(p.tileSize, 256);
        EXPECT_TRUE(p.urlTemplate.startsWith(QStringLiteral("https://"))) << p.name.toStdString();
    }
    EXPECT_TRUE(presets[0].urlTemplate.endsWith(QStringLiteral("/tiles/a{q}.jpeg?g=1")));
    EXPECT_TRUE(presets[6].urlTemplate.endsWith(
        QStringLiteral("/ArcGIS/rest/services/Canvas/World_Dark_Gray_Base/MapServer/tile/{z}/{y}/{x}")));
    EXPECT_TRUE(presets[18].urlTemplate.endsWith(QStringLiteral("/vt/lyrs=m&x={x}&y={y}&z={z}")));

    const QList<XyzLayerPreset> again = predefinedXyzLayerPresets();
    presets[0].name = QStringLiteral("changed");
    EXPECT_EQ(again[0].name, QStringLiteral("Bing Virtual Earth"));
}

TEST(XyzLayerPresets, ClassesMatchTheirRows)
{
    std::vector<std::unique_ptr<GisLayerXYZ>> layers;
#define XYZ_PRESET(Suffix, Name, Url) layers.push_back(std::make_unique<GisLayerXyz##Suffix>());
#include "formats/web/xyz/XyzLayerPresetRows.h"
#undef XYZ_PRESET
    const QList<XyzLayerPreset> presets = predefinedXyzLayerPresets();
    ASSERT_EQ(layers.size(), size_t(presets.size()));
    for (size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(layers[i]->name(), presets[qsizetype(i)].name);
        EXPECT_EQ(layers[i]->urlTemplate(), presets[qsizetype(i)].urlTemplate);
        EXPECT_EQ(layers[i]->minZoom(), 0);
        EXPECT_EQ(layers[i]->maxZoom(), 19);
        EXPECT_EQ(layers[i]->tileSize(), 256);
        EXPECT_FALSE(layers[i]->isOpen());
    }
    GisLayerXyzOpenStreetMap osm;
    EXPECT_EQ(osm.name(), QStringLiteral("OpenStreetMap"));
    EXPECT_TRUE(osm.attribution().isEmpty());
    osm.open();
    EXPECT_EQ(osm.width(), 134217728);
    EXPECT_EQ(osm.height(), 134217728);
}

} // namespace
