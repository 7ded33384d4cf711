#include "formats/gdal/vector/geopackage/GisLayerGPKG.h"

#include "formats/gdal/vector/mapml/GisLayerMapML.h"
#include "formats/gdal/vector/sqlite/GisLayerSQLite.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/common/FormatTestSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::GeoPackage::GisLayerGPKG;

class GisLayerGPKGTest : public TemporaryFolderTest {};

FixtureLayer tableWithoutGeometry(const QString& name)
{
    return {name, wkbNone, 0, {{QStringLiteral("label"), OFTString}}, {{QString(), {QStringLiteral("row")}}}, {}};
}

FixtureLayer pointLayer(const QString& name)
{
    return {name, wkbPoint, 4326, {{QStringLiteral("label"), OFTString}},
            {{QStringLiteral("POINT (1 2)"), {QStringLiteral("a")}}}, {}};
}

TEST_F(GisLayerGPKGTest, TablesWithoutGeometryAreSkipped)
{
    const QString file = path(QStringLiteral("mixed.gpkg"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"),
                              {tableWithoutGeometry(QStringLiteral("a_table")), pointLayer(QStringLiteral("b_points")),
                               pointLayer(QStringLiteral("c_points"))}));
    const auto layers = GisLayerGPKG::sourceLayers(file);
    // GDAL lists a GeoPackage's feature tables before its attribute tables.
    ASSERT_EQ(layers.size(), 2);
    EXPECT_EQ(layers[0].index, 0);
    EXPECT_EQ(layers[0].name, QStringLiteral("b_points"));
    EXPECT_EQ(layers[1].index, 1);
    EXPECT_EQ(GisLayerGPKG::sourceLayerNames(file), strings({"b_points", "c_points"}));
}

// A system whose text names a file is refused; the layer is then left
// without a system, never given WGS 84 (its metres would read as degrees).
TEST_F(GisLayerGPKGTest, ARefusedSystemLeavesTheLayerWithoutOne)
{
    const QString file = path(QStringLiteral("grid.gpkg"));
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        ASSERT_NE(driver, nullptr);
        GDALDataset* dataset = driver->Create(file.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(dataset, nullptr);
        OGRSpatialReference grid;
        ASSERT_EQ(grid.importFromProj4("+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=500000 +y_0=0 +ellps=GRS80 "
                                       "+nadgrids=/tmp/vantrel-grid.gsb +units=m +no_defs"),
                  OGRERR_NONE);
        OGRLayer* layer = dataset->CreateLayer("metres", &grid, wkbPoint, nullptr);
        ASSERT_NE(layer, nullptr);
        OGRFeature feature(layer->GetLayerDefn());
        OGRPoint point(500000.0, 5000000.0);
        feature.SetGeometry(&point);
        EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        GDALClose(dataset);
    }
    GisLayerGPKG layer(file);
    layer.open();
    EXPECT_TRUE(layer.isOpen());
    EXPECT_EQ(layer.coordinateSystem(), nullptr);

    // A plain projected system is still read.
    const QString plain = path(QStringLiteral("plain.gpkg"));
    FixtureLayer points = pointLayer(QStringLiteral("p"));
    points.epsg = 3035;
    ASSERT_TRUE(createDataset(plain, QStringLiteral("GPKG"), {points}));
    GisLayerGPKG read(plain);
    read.open();
    ASSERT_NE(read.coordinateSystem(), nullptr);
    EXPECT_EQ(read.coordinateSystem()->epsgCode(), 3035);
}

TEST_F(GisLayerGPKGTest, SkippedLayersKeepTheirIndexAndNamelessOnesGetOne)
{
    // An OGR virtual dataset lets a table come first and a layer go nameless.
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("points.geojson")), pointsGeoJson()));
    const QString vrt = path(QStringLiteral("nameless.vrt"));
    ASSERT_TRUE(writeTextFile(vrt, R"(<OGRVRTDataSource>
<OGRVRTLayer name="table"><SrcDataSource relativeToVRT="1">points.geojson</SrcDataSource><SrcLayer>points</SrcLayer><GeometryType>wkbNone</GeometryType></OGRVRTLayer>
<OGRVRTLayer name=""><SrcDataSource relativeToVRT="1">points.geojson</SrcDataSource><SrcLayer>points</SrcLayer></OGRVRTLayer>
</OGRVRTDataSource>)"));
    const auto layers = GisLayerGPKG::sourceLayers(vrt);
    ASSERT_EQ(layers.size(), 1);
    EXPECT_EQ(layers[0].index, 1);
    EXPECT_EQ(layers[0].name, QStringLiteral("Layer 2"));
}

TEST_F(GisLayerGPKGTest, UnreadableOrGeometryFreeDatasetsListNothing)
{
    const QString tables = path(QStringLiteral("tables.gpkg"));
    ASSERT_TRUE(createDataset(tables, QStringLiteral("GPKG"), {tableWithoutGeometry(QStringLiteral("only"))}));
    const QString garbage = path(QStringLiteral("garbage.gpkg"));
    ASSERT_TRUE(writeTextFile(garbage, "not a database"));
    for (const QString& file : {tables, garbage, path(QStringLiteral("missing.gpkg"))}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(GisLayerGPKG::sourceLayers(file).isEmpty());
        EXPECT_TRUE(Vector::Sqlite::GisLayerSQLite::sourceLayers(file).isEmpty());
        EXPECT_TRUE(Vector::MapML::GisLayerMapML::sourceLayers(file).isEmpty());
    }
}

TEST_F(GisLayerGPKGTest, SqliteListsAlike)
{
    const QString file = path(QStringLiteral("mixed.sqlite"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("SQLite"),
                              {tableWithoutGeometry(QStringLiteral("a_table")), pointLayer(QStringLiteral("b_points"))}));
    const auto layers = Vector::Sqlite::GisLayerSQLite::sourceLayers(file);
    ASSERT_EQ(layers.size(), 1);
    EXPECT_EQ(layers[0].name, QStringLiteral("b_points"));
    EXPECT_EQ(Vector::Sqlite::GisLayerSQLite::sourceLayerNames(file), strings({"b_points"}));
}

} // namespace
} // namespace Vantrel::Formats::Tests
