#include "formats/gdal/common/GdalVectorWriter.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Formats::Tests;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::Layers::Defs::GisAttributeDefinition;
using Vantrel::Formats::Common::Gdal::removeSidecars;
using Vantrel::Formats::Common::Gdal::writeVectorDataset;

namespace {

GisShapePolygon::Ring ring(std::initializer_list<std::pair<double, double>> points)
{
    GisShapePolygon::Ring result;
    for (const auto& p : points)
        result.append(GisShapePoint(p.first, p.second));
    return result;
}

class GdalVectorWriterTest : public TemporaryFolderTest {
protected:
    GisShape* keep(std::unique_ptr<GisShape> shape, const QHash<QString, QVariant>& attributes = {})
    {
        shape->attributes() = attributes;
        m_shapes.push_back(std::move(shape));
        return m_shapes.back().get();
    }

    // A square with a square hole, listed shell first, as the core keeps it.
    GisShape* polygonWithHole(const QHash<QString, QVariant>& attributes)
    {
        auto polygon = std::make_unique<GisShapePolygon>();
        polygon->parts().append(ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
        polygon->parts().append(ring({{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}));
        return keep(std::move(polygon), attributes);
    }

    std::vector<std::unique_ptr<GisShape>> m_shapes;
};

} // namespace

TEST_F(GdalVectorWriterTest, WritesValuesHolesAndTextThatOgrReadsBack)
{
    const struct {
        const char* driver;
        const char* file;
        const char* geometryType;
    } targets[] = {{"GPKG", "out.gpkg", "Multi Polygon"},
                   {"ESRI Shapefile", "out.shp", "Polygon"},
                   {"GeoJSON", "out.geojson", "Multi Polygon"}};

    const QList<GisShape*> shapes{
        polygonWithHole({{QStringLiteral("name"), utf8Text()}, {QStringLiteral("pop"), 42LL},
                         {QStringLiteral("ratio"), 0.25}, {QStringLiteral("open"), true},
                         {QStringLiteral("since"), QDate(2020, 5, 17)}}),
        polygonWithHole({{QStringLiteral("name"), QStringLiteral("plain")}, {QStringLiteral("pop"), QVariant()},
                         {QStringLiteral("ratio"), -1.5}, {QStringLiteral("open"), false},
                         {QStringLiteral("since"), QDateTime(QDate(2021, 1, 2), QTime(3, 4, 5))}}),
    };
    const QList<GisAttributeDefinition> definitions{{QStringLiteral("name"), 0, 254, 0},
                                                    {QStringLiteral("pop"), 1, 18, 0},
                                                    {QStringLiteral("ratio"), 2, 18, 6},
                                                    {QStringLiteral("open"), 3, 0, 0},
                                                    {QStringLiteral("since"), 4, 0, 0}};
    for (const auto& target : targets) {
        SCOPED_TRACE(target.driver);
        const QString file = path(QLatin1String(target.file));
        writeVectorDataset(file, QLatin1String(target.driver), QStringLiteral("out"), shapes, definitions, {}, {});

        const ReadBackLayer layer = readBack(file);
        ASSERT_TRUE(layer.ok);
        EXPECT_EQ(layer.geometryType, QLatin1String(target.geometryType));
        ASSERT_EQ(layer.features.size(), 2);
        // Shell and hole stay one polygon; the hole is not filled.
        EXPECT_TRUE(sameGeometry(layer.features[0].wkt,
                                 QStringLiteral("POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))")))
            << layer.features[0].wkt.toStdString();
        EXPECT_EQ(layer.features[0].wkt.count(QLatin1Char('(')) - (layer.features[0].wkt.startsWith(QStringLiteral("MULTI")) ? 1 : 0), 3)
            << layer.features[0].wkt.toStdString();
        EXPECT_EQ(layer.features[0].field(QStringLiteral("name")), utf8Text());
        EXPECT_EQ(layer.features[0].field(QStringLiteral("pop")), QStringLiteral("42"));
        EXPECT_DOUBLE_EQ(layer.features[0].field(QStringLiteral("ratio")).toDouble(), 0.25);
        EXPECT_EQ(layer.features[0].field(QStringLiteral("open")), QStringLiteral("1"));
        EXPECT_TRUE(layer.features[0].field(QStringLiteral("since")).startsWith(QStringLiteral("2020/05/17")));
        EXPECT_EQ(layer.features[1].field(QStringLiteral("name")), QStringLiteral("plain"));
        EXPECT_EQ(layer.features[1].field(QStringLiteral("open")), QStringLiteral("0"));
        EXPECT_EQ(layer.features[1].field(QStringLiteral("pop")), QStringLiteral("<null>"));
    }
    // The shapefile says it holds UTF-8.
    QFile cpg(path(QStringLiteral("out.cpg")));
    ASSERT_TRUE(cpg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cpg.readAll().trimmed().toUpper().startsWith("UTF-8"));
}

TEST_F(GdalVectorWriterTest, RebuildsShellsAndHolesOfSeveralPolygons)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts().append(ring({{20, 20}, {30, 20}, {30, 30}, {20, 30}}));          // second shell, unclosed
    polygon->parts().append(ring({{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}));           // hole of the first
    polygon->parts().append(ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));       // first shell
    const QString file = path(QStringLiteral("two.gpkg"));
    writeVectorDataset(file, QStringLiteral("GPKG"), QStringLiteral("two"), {keep(std::move(polygon))}, {}, {}, {});
    const ReadBackLayer layer = readBack(file);
    ASSERT_EQ(layer.features.size(), 1);
    const QString wkt = layer.features[0].wkt;
    EXPECT_TRUE(sameGeometry(wkt, QStringLiteral("MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(1 1,1 2,2 2,2 1,1 1)),"
                                                 "((20 20,30 20,30 30,20 30,20 20)))")))
        << wkt.toStdString();
}

TEST_F(GdalVectorWriterTest, InfersFieldsAndWritesTheCoordinateSystem)
{
    auto point = std::make_unique<GisShapePoint>(500000, 5000000);
    const QList<GisShape*> shapes{keep(std::move(point), {{QStringLiteral("name"), QStringLiteral("a")},
                                                          {QStringLiteral("pop"), 5}})};
    const QString file = path(QStringLiteral("pts.shp"));
    const auto utm = CoordinateSystemFactory::fromEpsg(32633);
    ASSERT_TRUE(utm);
    writeVectorDataset(file, QStringLiteral("ESRI Shapefile"), QStringLiteral("pts"), shapes, {}, {}, {}, utm);
    const ReadBackLayer layer = readBack(file);
    ASSERT_TRUE(layer.ok);
    EXPECT_EQ(layer.srsAuthorityCode, QStringLiteral("EPSG:32633"));
    QHash<QString, QString> types;
    for (const auto& field : layer.fieldTypes)
        types.insert(field.first, field.second);
    EXPECT_EQ(types.value(QStringLiteral("NAME")), QStringLiteral("String"));
    EXPECT_TRUE(types.value(QStringLiteral("POP")).startsWith(QStringLiteral("Integer")));
    ASSERT_EQ(layer.features.size(), 1);
    EXPECT_EQ(layer.features[0].field(QStringLiteral("NAME")), QStringLiteral("a"));
    EXPECT_EQ(layer.features[0].field(QStringLiteral("POP")), QStringLiteral("5"));

    // Without a coordinate system none is written.
    const QString bare = path(QStringLiteral("bare.shp"));
    writeVectorDataset(bare, QStringLiteral("ESRI Shapefile"), QStringLiteral("bare"), shapes, {}, {}, {});
    EXPECT_TRUE(readBack(bare).srsAuthorityCode.isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("bare.prj"))));
}

TEST_F(GdalVectorWriterTest, LinesRingsAndEmptyShapes)
{
    auto open = std::make_unique<GisShapePolygon>();
    open->parts().append(ring({{0, 0}, {1, 0}, {1, 1}}));
    const QString polygons = path(QStringLiteral("ring.geojson"));
    writeVectorDataset(polygons, QStringLiteral("GeoJSON"), QStringLiteral("ring"),
                       {nullptr, keep(std::make_unique<GisShapePolygon>()), keep(std::move(open))}, {}, {}, {});
    ReadBackLayer layer = readBack(polygons);
    ASSERT_EQ(layer.features.size(), 1);
    EXPECT_EQ(layer.features[0].wkt, QStringLiteral("MULTIPOLYGON (((0 0,1 0,1 1,0 0)))"));

    auto lines = std::make_unique<GisShapePolyline>();
    lines->parts().append({GisShapePoint(5, 5)});
    lines->parts().append({GisShapePoint(0, 0), GisShapePoint(2, 3)});
    const QString linePath = path(QStringLiteral("lines.gpkg"));
    writeVectorDataset(linePath, QStringLiteral("GPKG"), QStringLiteral("lines"), {keep(std::move(lines))}, {}, {}, {});
    layer = readBack(linePath);
    ASSERT_EQ(layer.features.size(), 1);
    EXPECT_EQ(layer.features[0].wkt, QStringLiteral("MULTILINESTRING ((0 0,2 3))"));

    // Nothing to write: the dataset is created and closed, then the error.
    const QString emptyPath = path(QStringLiteral("empty.gpkg"));
    EXPECT_EQ(errorOf([&] {
                  writeVectorDataset(emptyPath, QStringLiteral("GPKG"), QStringLiteral("e"),
                                     {keep(std::make_unique<GisShapePoint>())}, {}, {}, {});
              }),
              QStringLiteral("Layer does not contain a supported vector geometry type."));
    EXPECT_TRUE(QFile::exists(emptyPath));
}

TEST_F(GdalVectorWriterTest, ReportsProgressPerThousandShapes)
{
    QList<GisShape*> shapes;
    for (int i = 0; i < 2001; ++i)
        shapes.append(keep(std::make_unique<GisShapePoint>(i, i)));
    QList<int> reported;
    writeVectorDataset(path(QStringLiteral("many.gpkg")), QStringLiteral("GPKG"), QStringLiteral("many"), shapes, {},
                       {}, [&reported](int value) { reported.append(value); });
    EXPECT_EQ(reported, (QList<int>{0, 0, 47, 95, 100}));
}

TEST_F(GdalVectorWriterTest, Failures)
{
    const QList<GisShape*> shapes{keep(std::make_unique<GisShapePoint>(1, 1))};
    EXPECT_EQ(errorOf([&] {
                  writeVectorDataset(path(QStringLiteral("x.gpkg")), QStringLiteral("NoSuchDriver"),
                                     QStringLiteral("x"), shapes, {}, {}, {});
              }),
              QStringLiteral("GDAL driver is not available: NoSuchDriver"));
    const QString unreachable = path(QStringLiteral("no/such/folder/x.gpkg"));
    EXPECT_EQ(errorOf([&] {
                  writeVectorDataset(unreachable, QStringLiteral("GPKG"), QStringLiteral("x"), shapes, {}, {}, {});
              }),
              QStringLiteral("Cannot create vector dataset with GDAL: %1").arg(unreachable));
}

TEST_F(GdalVectorWriterTest, RemovesSidecarsBesideTheBaseName)
{
    for (const char* name : {"roads.shp", "roads.shx", "roads.dbf", "roads", "b.tar.gz", "b.tar.idx"})
        ASSERT_TRUE(writeTextFile(path(QLatin1String(name)), "x"));
    removeSidecars(path(QStringLiteral("roads.shp")), {QStringLiteral(".shx"), QStringLiteral(".dbf"),
                                                      QStringLiteral(".prj"), QString()});
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("roads.shp"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("roads.shx"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("roads.dbf"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("roads"))));

    removeSidecars(path(QStringLiteral("b.tar.gz")), {QStringLiteral(".idx")});
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.tar.idx"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.tar.gz"))));
}
