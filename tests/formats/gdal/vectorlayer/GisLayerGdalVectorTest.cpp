#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "formats/gdal/common/GdalVectorProvider.h"
#include "tests/formats/gdal/vectorlayer/GdalVectorLayerFixtures.h"

#include <QFile>

#include <cmath>
#include <cstring>

namespace Vantrel::Formats::Tests {
namespace {

using Common::Gdal::GisLayerGdalVector;
using Core::Shapes::GisShapeType;

class GisLayerGdalVectorTest : public TemporaryFolderTest {
protected:
    QString twoLayerPackage()
    {
        const QString file = path(QStringLiteral("two.gpkg"));
        FixtureLayer polygons = projectedPolygonLayer(QStringLiteral("parcels"));
        polygons.epsg = 4326;
        polygons.layerOptions.clear();
        EXPECT_TRUE(createDataset(file, QStringLiteral("GPKG"),
                                  {pointLayer(QStringLiteral("points"), 3, {1}), polygons}));
        return file;
    }
};

TEST_F(GisLayerGdalVectorTest, ConstructionOpensNothing)
{
    GisLayerGdalVector layer(path(QStringLiteral("missing.gpkg")), QStringLiteral("geopackage"),
                             QStringLiteral("geopackage.load"));
    EXPECT_FALSE(layer.isOpen());
    EXPECT_EQ(layer.sourceLayerIndex(), -1);
    EXPECT_TRUE(layer.attributeDefinitions().isEmpty());
    EXPECT_EQ(layer.path(), path(QStringLiteral("missing.gpkg")));
    ASSERT_NE(layer.layerProvider(), nullptr);
    EXPECT_FALSE(layer.layerProvider()->isOpen());
    auto* provider = static_cast<Common::Gdal::GdalVectorProvider*>(layer.layerProvider());
    EXPECT_EQ(provider->providerName(), QStringLiteral("gdal-vector:geopackage"));
    EXPECT_EQ(provider->source(), layer.path());
}

TEST_F(GisLayerGdalVectorTest, OpenFailuresNameThePath)
{
    const QString package = twoLayerPackage();
    const QString missing = path(QStringLiteral("missing.gpkg"));
    struct Case {
        QString file;
        int sourceLayer;
        QString expectedStart;
    } cases[] = {
        {missing, -1, QStringLiteral("Cannot open vector metadata with GDAL: %1").arg(missing)},
        {package, 2, QStringLiteral("Vector dataset has no readable GDAL layer: %1").arg(package)},
        {package, 7, QStringLiteral("Vector dataset has no readable GDAL layer: %1").arg(package)},
    };
    for (const Case& c : cases) {
        GisLayerGdalVector layer(c.file, QStringLiteral("geopackage"), QString());
        layer.setSourceLayerIndex(c.sourceLayer);
        const QString error = errorOf([&] { layer.open(); });
        EXPECT_TRUE(error.startsWith(c.expectedStart)) << error.toStdString();
        EXPECT_FALSE(layer.isOpen());
        EXPECT_TRUE(layer.attributeDefinitions().isEmpty());
        EXPECT_EQ(layer.shapeType(), GisShapeType::None);
    }
}

TEST_F(GisLayerGdalVectorTest, MetadataFollowsTheSourceLayerRange)
{
    const QString package = twoLayerPackage();
    struct Case {
        int sourceLayer;
        GisShapeType type;
        int featureCount;
        double xMax;
    } cases[] = {
        {0, GisShapeType::Point, 3, 2.0},
        {1, GisShapeType::Polygon, 3, 502100.0},
        {-1, GisShapeType::None, 6, 502100.0},
    };
    for (const Case& c : cases) {
        GisLayerGdalVector layer(package, QStringLiteral("geopackage"), QString());
        layer.setSourceLayerIndex(c.sourceLayer);
        QList<int> reports;
        layer.openMetadataOnly([&](int percent) { reports.append(percent); });
        EXPECT_EQ(reports, (QList<int>{0, 100}));
        EXPECT_TRUE(layer.isOpen());
        EXPECT_TRUE(layer.layerProvider()->isOpen());
        EXPECT_EQ(layer.count(), 0) << "opening reads no features";
        EXPECT_EQ(layer.shapeType(), c.type) << c.sourceLayer;
        EXPECT_EQ(layer.providerFeatureCount(), c.featureCount);
        EXPECT_DOUBLE_EQ(layer.extent().xMax(), c.xMax);
        // "name" of both layers yields one definition.
        ASSERT_FALSE(layer.attributeDefinitions().isEmpty());
        EXPECT_EQ(layer.attributeDefinitions().first().name, QStringLiteral("name"));
    }
}

TEST_F(GisLayerGdalVectorTest, FieldNamesDifferingOnlyInCaseGiveOneDefinition)
{
    const QString file = path(QStringLiteral("case.gpkg"));
    FixtureLayer first = pointLayer(QStringLiteral("a"), 1);
    first.fields = {{QStringLiteral("NAME"), OFTString}, {QStringLiteral("value"), OFTInteger}};
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {first, pointLayer(QStringLiteral("b"), 1)}));
    GisLayerGdalVector layer(file, QStringLiteral("geopackage"), QString());
    layer.open();
    ASSERT_EQ(layer.attributeDefinitions().size(), 2);
    EXPECT_EQ(layer.attributeDefinitions().at(0).name, QStringLiteral("NAME"));
    EXPECT_EQ(layer.attributeDefinitions().at(1).name, QStringLiteral("value"));
    EXPECT_EQ(layer.shapeType(), GisShapeType::Point);
}

TEST_F(GisLayerGdalVectorTest, RowsSkipFeaturesWithoutGeometryAndRunOnAcrossLayers)
{
    const QString package = twoLayerPackage();
    GisLayerGdalVector layer(package, QStringLiteral("geopackage"), QString());
    layer.open();
    // Layer "points": feature 1 has no geometry, so rows 0, 1 are features 0, 2;
    // the polygons follow from row 2.
    struct Case {
        int row;
        QVariant name;
    } cases[] = {
        {0, QStringLiteral("points-0")},
        {1, QStringLiteral("points-2")},
        {4, QStringLiteral("plain")},
        {5, QVariant()},
        {-1, QVariant()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layer.attributeValueForRow(c.row, QStringLiteral("name")), c.name) << c.row;
        EXPECT_EQ(layer.attributesForRow(c.row).value(QStringLiteral("name")), c.name) << c.row;
    }
    EXPECT_EQ(layer.attributesForFeatureId(2).value(QStringLiteral("value")).toInt(), 20);
    EXPECT_TRUE(layer.attributesForFeatureId(0).isEmpty());
    EXPECT_EQ(layer.providerFeatureCount(), 6) << "features without geometry are counted";
}

TEST_F(GisLayerGdalVectorTest, FieldLookupTrimsAndSharesOneCacheEntryAcrossCase)
{
    const QString file = path(QStringLiteral("points.gpkg"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {pointLayer(QStringLiteral("points"), 3)}));
    GisLayerGdalVector layer(file, QStringLiteral("geopackage"), QString());
    layer.open();
    EXPECT_EQ(layer.attributeValueForRow(1, QStringLiteral("  value ")).toInt(), 10);
    EXPECT_EQ(layer.attributeValueForRow(2, QStringLiteral("VALUE")).toInt(), 20);
    EXPECT_FALSE(layer.attributeValueForRow(0, QStringLiteral("absent")).isValid());
    EXPECT_FALSE(layer.attributeValueForRow(0, QStringLiteral("  ")).isValid());

    // The column is cached: the file is no longer read for it.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(layer.attributeValueForRow(0, QStringLiteral("Value")).toInt(), 0);
    EXPECT_EQ(layer.attributeValueForRow(2, QStringLiteral("value")).toInt(), 20);
    EXPECT_FALSE(layer.attributeValueForRow(1, QStringLiteral("name")).isValid()) << "unreadable is not an error";
    EXPECT_TRUE(layer.attributesForRow(0).isEmpty());
    // The count GDAL told at the open stands: counting reads the file no more.
    EXPECT_EQ(layer.providerFeatureCount(), 3);
}

TEST_F(GisLayerGdalVectorTest, CsvOptionsDependOnTheSuffix)
{
    const QByteArray content = "id,Longitude,Latitude,name\n1,10.5,50.25,a\n2,11,51,b\n";
    const QByteArray wktContent = "id,the_geom\n1,\"LINESTRING (0 0,1 1)\"\n";
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("p.csv")), content));
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("w.csv")), wktContent));
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("p.txt")), content));
    // A row exists only where a geometry was built from the columns.
    struct Case {
        QString file;
        GisShapeType type; // GDAL does not declare a type for WKT columns
    } cases[] = {
        {path(QStringLiteral("p.csv")), GisShapeType::Point},
        {path(QStringLiteral("w.csv")), GisShapeType::None},
    };
    for (const Case& c : cases) {
        GisLayerGdalVector layer(c.file, QStringLiteral("csv"), QString());
        layer.open();
        EXPECT_EQ(layer.shapeType(), c.type) << c.file.toStdString();
        EXPECT_EQ(layer.attributeValueForRow(0, QStringLiteral("id")).toInt(), 1) << c.file.toStdString();
    }
    // Without the suffix there is no geometry, hence no rows.
    GisLayerGdalVector text(path(QStringLiteral("p.txt")), QStringLiteral("csv"), QString());
    try {
        text.open();
        EXPECT_EQ(text.shapeType(), GisShapeType::None);
        EXPECT_FALSE(text.attributeValueForRow(0, QStringLiteral("id")).isValid());
    } catch (const std::exception&) {
        SUCCEED() << "GDAL may not open a .txt as CSV at all";
    }
}

TEST_F(GisLayerGdalVectorTest, CloseResetsTheLayer)
{
    const QString file = path(QStringLiteral("points.gpkg"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {pointLayer(QStringLiteral("points"), 2)}));
    GisLayerGdalVector layer(file, QStringLiteral("geopackage"), QString());
    layer.open();
    layer.close();
    EXPECT_FALSE(layer.isOpen());
    EXPECT_FALSE(layer.layerProvider()->isOpen());
    EXPECT_TRUE(layer.attributeDefinitions().isEmpty());
    EXPECT_TRUE(layer.extent().isEmpty());
}

QByteArray pmtilesHeader(double minLon, double minLat, double maxLon, double maxLat, char version = 3)
{
    QByteArray header(127, '\0');
    std::memcpy(header.data(), "PMTiles", 7);
    header[7] = version;
    const double values[] = {minLon, minLat, maxLon, maxLat};
    for (int i = 0; i < 4; ++i) {
        const auto scaled = static_cast<qint32>(std::lround(values[i] * 10000000.0));
        const auto bits = static_cast<quint32>(scaled);
        for (int b = 0; b < 4; ++b)
            header[102 + i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    return header;
}

TEST_F(GisLayerGdalVectorTest, PmtilesHeaderExtent)
{
    struct Case {
        QByteArray content;
        bool empty;
    } cases[] = {
        {pmtilesHeader(-10, -5, 10, 5), false},
        {pmtilesHeader(10, -5, 10, 5), true},
        {pmtilesHeader(-10, -5, 10, 5, 2), true},
        {pmtilesHeader(-10, -5, 10, 5).left(126), true},
        {QByteArray(127, 'x'), true},
    };
    for (const Case& c : cases) {
        const QString file = path(QStringLiteral("t.pmtiles"));
        ASSERT_TRUE(writeTextFile(file, c.content));
        const auto extent = GisLayerGdalVector::pmtilesHeaderExtent(file);
        EXPECT_EQ(extent.isEmpty(), c.empty);
        if (!c.empty) {
            EXPECT_NEAR(extent.xMin(), -1113194.9, 1.0);
            EXPECT_NEAR(extent.xMax(), 1113194.9, 1.0);
            EXPECT_NEAR(extent.yMax(), 557305.3, 1.0);
        }
    }
    EXPECT_TRUE(GisLayerGdalVector::pmtilesHeaderExtent(path(QStringLiteral("none.pmtiles"))).isEmpty());
}

} // namespace
} // namespace Vantrel::Formats::Tests
