// Whole-file buildings extruded by the scene loader on a GDAL DEM and turned
// into globe scene layers, with and without mapped attributes.

#include "globe/vector/VectorMeshInstances.h"
#include "globe/scene/GlobeScenePayload.h"
#include "globe/scene/SceneLayerImport.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "support/globe/tiles/LocalLayerTestFixtures.h"
#include "tests/support/ExceptionMessage.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

namespace SceneBuildingImportTest {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel::Formats::Tests;
using Vantrel::Testing::exceptionMessage;

// A square building of `size` metres in UTM 33N with its north-west corner
// at (x, y).
QString footprint(double x, double y, double size = 20.0)
{
    return QStringLiteral("POLYGON ((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))")
        .arg(x, 0, 'f', 1)
        .arg(y, 0, 'f', 1)
        .arg(x + size, 0, 'f', 1)
        .arg(y - size, 0, 'f', 1);
}

class SceneBuildingImport : public TemporaryFolderTest {
protected:
    void SetUp() override
    {
        // 640 m of gentle slope south-east from (500000, 5000000).
        LocalLayerTest::GridSpec spec;
        spec.projection = "EPSG:32633";
        spec.geoTransform = std::array<double, 6>{500000.0, 10.0, 0.0, 5000000.0, 0.0, -10.0};
        ASSERT_TRUE(LocalLayerTest::createGrid(path("dem.tif"), spec,
                                               [](int, int x, int y) { return 100.0 + 0.5 * x + 0.25 * y; }));
        FixtureLayer buildings{"buildings", wkbPolygon, 32633,
                               {{"height", OFTReal}, {"use", OFTString}, {"base", OFTReal}},
                               {{footprint(500100, 4999900), {12.0, "shop", 180.0}},
                                {footprint(500200, 4999800), {QVariant(), "home", 190.0}},
                                {footprint(500300, 4999700, 30.0), {20.0, "shop", 200.0}}},
                               {}};
        ASSERT_TRUE(createDataset(path("buildings.shp"), "ESRI Shapefile", {buildings}));
    }

    QJsonObject settings(const QJsonObject& changes = {}) const
    {
        QJsonObject result{{"path", path("buildings.shp")}, {"name", "Buildings"}, {"visible", true},
                           {"kind", "buildings"},             {"defaultHeight", 9.0},  {"demPath", path("dem.tif")}};
        for (auto it = changes.begin(); it != changes.end(); ++it)
            result.insert(it.key(), it.value());
        return result;
    }

    QJsonObject mapped(const QJsonObject& changes = {}) const
    {
        QJsonObject result = settings({{"mappedAttributes", true}, {"heightField", "height"}, {"baseField", ""},
                                       {"sourceCrs", ""},          {"sourceLayer", 0.0},       {"heightMultiplier", 1.5},
                                       {"baseMode", ""}});
        for (auto it = changes.begin(); it != changes.end(); ++it)
            result.insert(it.key(), it.value());
        return result;
    }

    GlobeSceneLayer importLayer(const QJsonObject& values)
    {
        return importSceneLayer(values, m_cancel);
    }

    static QSet<quint32> colours(const GlobeScenePayload<Vec3>& payload)
    {
        QSet<quint32> seen;
        for (std::uint64_t i = 0; i < payload.mesh.vertices.vertexCount; ++i) {
            const auto color = payload.mesh.vertices.vertexAt(i).color;
            seen.insert(qRgb(color[0], color[1], color[2]));
        }
        return seen;
    }

    static void expectDrawable(const GlobeSceneLayer& layer)
    {
        ASSERT_TRUE(layer.payload);
        const GlobeScenePayload<Vec3>& payload = *layer.payload;
        EXPECT_TRUE(payload.extruded);
        EXPECT_GT(payload.mesh.vertices.vertexCount, 0u);
        EXPECT_EQ(payload.mesh.vertices.vertexCount % 3, 0u);
        ASSERT_EQ(payload.drawRanges.size(), 1u);
        EXPECT_EQ(payload.drawRanges[0].vertexCount, payload.mesh.vertices.vertexCount);
        EXPECT_EQ(payload.drawRanges[0].alphaCutoff, -1.0f);
        EXPECT_EQ(payload.texture.size(), QSize(1, 1));
        EXPECT_EQ(payload.texture.pixelColor(0, 0), QColor(Qt::white));
        // Buildings stand on the DEM, 100 to 300 m above the ellipsoid here.
        EXPECT_GT(layer.focus.targetHeight, 100.0);
        EXPECT_LT(layer.focus.targetHeight, 300.0);
    }

    std::atomic<bool> m_cancel{false};
};

TEST_F(SceneBuildingImport, WholeFileOnTheDem)
{
    QJsonObject values = settings();
    values.insert("demPath", QDir::current().relativeFilePath(path("dem.tif")));
    const GlobeSceneLayer layer = importLayer(values);
    ASSERT_TRUE(layer.error.isEmpty()) << layer.error.toStdString();
    expectDrawable(layer);
    EXPECT_FALSE(layer.payload->classColors);
    EXPECT_EQ(layer.settings.value("demPath").toString(), QFileInfo(path("dem.tif")).absoluteFilePath());
    EXPECT_TRUE(layer.description.startsWith(
        "SDK extrusion · 3 buildings; 0 skipped; 1 fallback heights. height → building:levels × 3 → fallback. "
        "Heights follow the selected DEM reference; use 1× terrain exaggeration.\nheight: "))
        << layer.description.toStdString();
}

TEST_F(SceneBuildingImport, MappedCategoriesPaintTheBuildings)
{
    const QJsonObject colors{{"mode", "categorized"},
                             {"fallback", "#00ff00"},
                             {"field", "use"},
                             {"rules", QJsonArray{QJsonObject{{"value", "shop"}, {"color", "#ff0000"}},
                                                  QJsonObject{{"value", "home"}, {"color", "#0000ff"}}}}};
    const GlobeSceneLayer layer = importLayer(mapped({{"buildingColors", colors}}));
    ASSERT_TRUE(layer.error.isEmpty()) << layer.error.toStdString();
    expectDrawable(layer);
    EXPECT_TRUE(layer.payload->classColors);
    EXPECT_EQ(colours(*layer.payload), (QSet<quint32>{qRgb(255, 0, 0), qRgb(0, 0, 255)}));
    EXPECT_EQ(layer.description.toStdString(),
              "SDK extrusion · 3 buildings; 0 skipped; 1 fallback heights. Height: height × 1.5; base: local DEM "
              "(1×). Source polygons remain unchanged.");
}

TEST_F(SceneBuildingImport, MappedWithoutColoursKeepsTheLoaderColours)
{
    const GlobeSceneLayer layer = importLayer(mapped({{"buildingColors", QJsonObject()}, {"heightField", ""}}));
    ASSERT_TRUE(layer.error.isEmpty()) << layer.error.toStdString();
    expectDrawable(layer);
    EXPECT_FALSE(layer.payload->classColors);
    EXPECT_EQ(layer.description.toStdString(),
              "SDK extrusion · 3 buildings; 0 skipped; 3 fallback heights. Height: constant × 1.5; base: local DEM "
              "(1×). Source polygons remain unchanged.");
}

TEST_F(SceneBuildingImport, AbsoluteBasesStandAtTheirElevation)
{
    const GlobeSceneLayer layer
        = importLayer(mapped({{"baseField", "base"}, {"baseDatum", "ellipsoidal"}, {"demPath", ""}}));
    ASSERT_TRUE(layer.error.isEmpty()) << layer.error.toStdString();
    expectDrawable(layer);
    EXPECT_TRUE(layer.description.endsWith("base: base (WGS84 ellipsoidal metres). Source polygons remain unchanged."))
        << layer.description.toStdString();
}

TEST_F(SceneBuildingImport, FailuresThrowWithoutAResult)
{
    // Nothing of the file lies on the DEM.
    FixtureLayer far{"far", wkbPolygon, 32633, {{"height", OFTReal}}, {{footprint(600000, 5100000), {10.0}}}, {}};
    ASSERT_TRUE(createDataset(path("far.shp"), "ESRI Shapefile", {far}));
    const std::string outside
        = exceptionMessage<std::runtime_error>([&] { importLayer(settings({{"path", path("far.shp")}})); });
    EXPECT_NE(outside, "no exception");

    m_cancel = true;
    EXPECT_EQ(exceptionMessage<std::runtime_error>([&] { importLayer(mapped()); }), "Cancelled.");
}

} // namespace SceneBuildingImportTest
