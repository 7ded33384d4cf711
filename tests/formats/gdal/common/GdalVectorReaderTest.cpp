#include "formats/gdal/common/GdalVectorReader.h"

#include "formats/gdal/common/GdalHandles.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "formats/gdal/vector/spreadsheet/SpreadsheetVirtualDatasets.h"
#include "tests/formats/gdal/support/OgrInfo.h"
#include "tests/formats/gdal/support/ShapeCoordinates.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Formats::Tests;
using Vantrel::Formats::Common::Gdal::readVectorDataset;
using Vantrel::Formats::Vector::Spreadsheet::SpreadsheetVirtualDatasets;

namespace {

int typeCodeForOgrName(const QString& name)
{
    if (name.startsWith(QStringLiteral("Integer")))
        return 1;
    if (name == QStringLiteral("Real"))
        return 2;
    if (name == QStringLiteral("Date") || name == QStringLiteral("DateTime"))
        return 4;
    return 0;
}

// The value as ogrinfo prints it, for the types the fixtures use.
void expectSameValue(const QVariant& value, const QString& printed, const std::string& where)
{
    if (printed == QStringLiteral("(null)") || printed.isNull()) {
        EXPECT_FALSE(value.isValid()) << where;
        return;
    }
    ASSERT_TRUE(value.isValid()) << where << " printed " << printed.toStdString();
    switch (value.metaType().id()) {
    case QMetaType::Double:
        EXPECT_NEAR(value.toDouble(), printed.toDouble(), 1e-9 * std::max(1.0, std::fabs(value.toDouble()))) << where;
        break;
    case QMetaType::QDate:
        EXPECT_EQ(value.toDate().toString(QStringLiteral("yyyy/MM/dd")).toStdString(), printed.toStdString()) << where;
        break;
    case QMetaType::QDateTime:
        EXPECT_TRUE(printed.startsWith(value.toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))))
            << where << " " << printed.toStdString();
        break;
    default:
        EXPECT_EQ(value.toString().toStdString(), printed.toStdString()) << where;
        break;
    }
}

void expectMatchesOgrInfo(const GdalVectorOpenResult& result, const OgrInfoLayer& info)
{
    ASSERT_TRUE(info.ok) << "ogrinfo failed";
    EXPECT_EQ(result.featureCount, info.featureCount);

    ASSERT_TRUE(info.hasExtent);
    ASSERT_FALSE(result.extent.isEmpty());
    EXPECT_NEAR(result.extent.xMin(), info.extent[0], 1e-6);
    EXPECT_NEAR(result.extent.yMin(), info.extent[1], 1e-6);
    EXPECT_NEAR(result.extent.xMax(), info.extent[2], 1e-6);
    EXPECT_NEAR(result.extent.yMax(), info.extent[3], 1e-6);

    ASSERT_FALSE(info.fields.isEmpty());
    ASSERT_EQ(result.attributeDefinitions.size(), info.fields.size());
    for (qsizetype i = 0; i < info.fields.size(); ++i) {
        EXPECT_EQ(result.attributeDefinitions[i].name, info.fields[i].first);
        EXPECT_EQ(result.attributeDefinitions[i].type, typeCodeForOgrName(info.fields[i].second))
            << info.fields[i].first.toStdString();
    }

    QList<OgrInfoFeature> withGeometry;
    for (const OgrInfoFeature& feature : info.features) {
        if (!feature.geometry.isEmpty() && !feature.geometry.contains(QStringLiteral("EMPTY")))
            withGeometry.append(feature);
    }
    ASSERT_FALSE(withGeometry.isEmpty());
    ASSERT_EQ(result.shapes.size(), static_cast<std::size_t>(withGeometry.size()));
    for (qsizetype f = 0; f < withGeometry.size(); ++f) {
        const GisShape& shape = *result.shapes[static_cast<std::size_t>(f)];
        const std::string where = "feature " + std::to_string(f);
        const QList<double> expected = numbersIn(withGeometry[f].geometry);
        const QList<double> actual = coordinatesOf(shape);
        ASSERT_EQ(actual.size(), expected.size()) << where << " " << withGeometry[f].geometry.toStdString();
        for (qsizetype c = 0; c < actual.size(); ++c)
            EXPECT_NEAR(actual[c], expected[c], 1e-9) << where;
        for (const auto& field : info.fields) {
            ASSERT_TRUE(shape.attributes().contains(field.first)) << where << " " << field.first.toStdString();
            QString printed;
            for (const auto& value : withGeometry[f].fields) {
                if (value.first == field.first)
                    printed = value.second;
            }
            expectSameValue(shape.attributes().value(field.first), printed, where + " " + field.first.toStdString());
        }
    }
}

class GdalVectorReaderTest : public TemporaryFolderTest {};

struct FixtureCase {
    const char* name;
    std::function<QString(const QString& folder)> make; // returns the path to read
    QStringList ogrInfoOptions;
    bool readThroughVrt = false;
};

QString makeGeoPackage(const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("places.gpkg"));
    FixtureLayer layer{QStringLiteral("places"), wkbPoint, 4326,
                       {{QStringLiteral("name"), OFTString}, {QStringLiteral("pop"), OFTInteger64},
                        {QStringLiteral("area"), OFTReal}, {QStringLiteral("founded"), OFTDate},
                        {QStringLiteral("updated"), OFTDateTime}},
                       {{QStringLiteral("POINT (7.5 47.25)"),
                         {QStringLiteral("Basel"), 177000LL, 23.91, QDate(1225, 1, 1),
                          QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30))}},
                        {QStringLiteral("POINT (8.54 47.37)"), {utf8Text(), QVariant(), 87.88, QVariant(), QVariant()}},
                        {QStringLiteral("POINT (-0.125 51.5)"),
                         {QStringLiteral("London"), 8900000LL, 1572.0, QDate(47, 6, 1), QVariant()}}},
                       {}};
    return createDataset(file, QStringLiteral("GPKG"), {layer}) ? file : QString();
}

QString makeShapefile(const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("zones.shp"));
    FixtureLayer layer{QStringLiteral("zones"), wkbPolygon, 32633,
                       {{QStringLiteral("name"), OFTString}, {QStringLiteral("code"), OFTInteger}},
                       {{QStringLiteral("POLYGON ((500000 5000000,500100 5000000,500100 5000100,500000 5000100,"
                                        "500000 5000000),(500010 5000010,500010 5000020,500020 5000020,500010 5000010))"),
                         {utf8Text(), 7}},
                        {QStringLiteral("POLYGON ((501000 5001000,501050 5001000,501050 5001050,501000 5001000))"),
                         {QStringLiteral("plain"), 8}}},
                       {QStringLiteral("ENCODING=UTF-8")}};
    return createDataset(file, QStringLiteral("ESRI Shapefile"), {layer}) ? file : QString();
}

QString makeLonLatCsv(const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("stations.CSV"));
    return writeTextFile(file, "id,Longitude,Latitude,label\n1,10.5,50.25,north\n2,-3.75,40.5,south\n3,0,0,\n")
        ? file
        : QString();
}

QString makeWktCsv(const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("shapes.csv"));
    return writeTextFile(file, "id,the_geom,label\n1,\"POINT (1 2)\",a\n2,\"LINESTRING (0 0,3 4)\",b\n"
                               "3,\"POLYGON ((0 0,5 0,5 5,0 0))\",c\n")
        ? file
        : QString();
}

QString makeGeoJsonWithoutGeometry(const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("mixed.geojson"));
    return writeTextFile(file, R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"a","n":1},"geometry":{"type":"Point","coordinates":[1,2]}},
{"type":"Feature","properties":{"name":"b","n":2},"geometry":null},
{"type":"Feature","properties":{"name":"c","n":3},"geometry":{"type":"LineString","coordinates":[[0,0],[4,5]]}}]})")
        ? file
        : QString();
}

QString makeGeoPackageWithoutGeometryRow(const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("gaps.gpkg"));
    FixtureLayer layer{QStringLiteral("gaps"), wkbLineString, 3857,
                       {{QStringLiteral("label"), OFTString}, {QStringLiteral("rank"), OFTInteger}},
                       {{QStringLiteral("LINESTRING (0 0,10 10)"), {QStringLiteral("first"), 1}},
                        {QString(), {QStringLiteral("no geometry"), 2}},
                        {QStringLiteral("LINESTRING (-5 3,20 -7,4 4)"), {QStringLiteral("third"), QVariant()}}},
                       {}};
    return createDataset(file, QStringLiteral("GPKG"), {layer}) ? file : QString();
}

QString makeWorkbook(const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("book.xlsx"));
    FixtureLayer cities{QStringLiteral("Cities"), wkbNone, 0,
                        {{QStringLiteral("name"), OFTString}, {QStringLiteral("lon"), OFTReal},
                         {QStringLiteral("lat"), OFTReal}},
                        {{QString(), {QStringLiteral("Oslo"), 10.75, 59.91}},
                         {QString(), {utf8Text(), 8.54, 47.37}}},
                        {}};
    FixtureLayer zones{QStringLiteral("Zones"), wkbNone, 0,
                       {{QStringLiteral("zone"), OFTString}, {QStringLiteral("WKT"), OFTString}},
                       {{QString(), {QStringLiteral("z1"), QStringLiteral("POLYGON ((0 0,1 0,1 1,0 0))")}}},
                       {}};
    return createDataset(file, QStringLiteral("XLSX"), {cities, zones}) ? file : QString();
}

const QStringList CsvOptions{
    QStringLiteral("AUTODETECT_TYPE=YES"),
    QStringLiteral("GEOM_POSSIBLE_NAMES=WKT,wkt,geometry,geom,the_geom,mygeom,*geometry,*geom*"),
    QStringLiteral("X_POSSIBLE_NAMES=x,X,lon,Lon,LON,longitude,Longitude,LONGITUDE,coordx,CoordX,POINT_X,POINT_X*"),
    QStringLiteral("Y_POSSIBLE_NAMES=y,Y,lat,Lat,LAT,latitude,Latitude,LATITUDE,coordy,CoordY,POINT_Y,POINT_Y*"),
    QStringLiteral("KEEP_GEOM_COLUMNS=YES")};

} // namespace

TEST_F(GdalVectorReaderTest, FixturesReadAsOgrInfoReportsThem)
{
    const FixtureCase cases[] = {
        {"geopackage", makeGeoPackage, {}},
        {"shapefile", makeShapefile, {}},
        {"csv lon/lat", makeLonLatCsv, CsvOptions},
        {"csv wkt", makeWktCsv, CsvOptions},
        {"geopackage with a geometry-less row", makeGeoPackageWithoutGeometryRow, {}},
        {"xlsx", makeWorkbook, {}, true},
    };
    for (const FixtureCase& fixture : cases) {
        SCOPED_TRACE(fixture.name);
        const QString file = fixture.make(m_dir.path());
        ASSERT_FALSE(file.isEmpty());
        const GdalVectorOpenResult result = readVectorDataset(file, {});
        const QString inspected =
            fixture.readThroughVrt ? SpreadsheetVirtualDatasets::virtualDatasetPath(file) : file;
        expectMatchesOgrInfo(result, runOgrInfo(inspected, fixture.ogrInfoOptions));
    }
}

TEST_F(GdalVectorReaderTest, CsvKeepsCoordinateColumnsAndGeoJsonCountsGeometryLessFeatures)
{
    const GdalVectorOpenResult csv = readVectorDataset(makeLonLatCsv(m_dir.path()), {});
    ASSERT_EQ(csv.shapes.size(), 3u);
    EXPECT_TRUE(csv.shapes[0]->attributes().contains(QStringLiteral("Longitude")));
    EXPECT_TRUE(csv.shapes[0]->attributes().contains(QStringLiteral("Latitude")));
    EXPECT_EQ(csv.shapes[0]->attributes().value(QStringLiteral("id")), QVariant(1));

    const GdalVectorOpenResult json = readVectorDataset(makeGeoJsonWithoutGeometry(m_dir.path()), {});
    EXPECT_EQ(json.shapes.size(), 2u);
    EXPECT_EQ(json.featureCount, 3);
}

TEST_F(GdalVectorReaderTest, TextAndCoordinateSystemFacts)
{
    const GdalVectorOpenResult shapefile = readVectorDataset(makeShapefile(m_dir.path()), {});
    ASSERT_EQ(shapefile.shapes.size(), 2u);
    EXPECT_EQ(shapefile.shapes[0]->attributes().value(QStringLiteral("name")).toString(), utf8Text());
    EXPECT_FALSE(shapefile.isGeographic);
    EXPECT_DOUBLE_EQ(shapefile.linearUnits, 1.0);
    // Exterior and interior ring, both closed, in one flat list.
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(shapefile.shapes[0].get());
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->parts().size(), 2);

    const GdalVectorOpenResult geographic = readVectorDataset(makeGeoPackage(m_dir.path()), {});
    EXPECT_TRUE(geographic.isGeographic);
    EXPECT_DOUBLE_EQ(geographic.linearUnits, 1.0);

    struct Case {
        int epsg;
        bool geographic;
        double units;
    };
    const Case cases[] = {{0, false, 1.0}, {2264, false, 0.30480060960121924}, {4326, true, 1.0}};
    for (const Case& c : cases) {
        const QString file = path(QStringLiteral("crs%1.shp").arg(c.epsg));
        ASSERT_TRUE(createDataset(file, QStringLiteral("ESRI Shapefile"),
                                  {{QStringLiteral("l"), wkbPoint, c.epsg, {}, {{QStringLiteral("POINT (1 2)"), {}}}, {}}}));
        const GdalVectorOpenResult result = readVectorDataset(file, {});
        EXPECT_EQ(result.isGeographic, c.geographic) << c.epsg;
        EXPECT_NEAR(result.linearUnits, c.units, 1e-12) << c.epsg;
    }
}

TEST_F(GdalVectorReaderTest, GeometryConversions)
{
    struct Case {
        const char* wkt;
        int shapeType; // 0: no shape
        QList<double> coordinates;
        int parts;
    };
    const Case cases[] = {
        {"MULTIPOINT ((3 4),(5 6),(7 8))", 1, {3, 4}, 0},
        {"POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 2))", 5, {0, 0, 10, 0, 10, 10, 0, 0}, 1},
        {"CIRCULARSTRING (0 0,1 1,2 0)", 0, {}, 0},
        {"GEOMETRYCOLLECTION (POINT (1 1),LINESTRING (0 0,1 1))", 3, {0, 0, 1, 1}, 1},
        {"GEOMETRYCOLLECTION (POINT (1 1),POINT (2 2))", 1, {1, 1}, 0},
        {"POINT Z (1 2 3)", 1, {1, 2}, 0},
        {"MULTILINESTRING ((0 0,1 1),(5 5,6 6))", 3, {0, 0, 1, 1, 5, 5, 6, 6}, 2},
        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", 5,
         {0, 0, 1, 0, 1, 1, 0, 0, 5, 5, 6, 5, 6, 6, 5, 5}, 2},
        {"LINESTRING (1 1)", 0, {}, 0},
        {"POINT EMPTY", 0, {}, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wkt);
        const QString file = path(QStringLiteral("g%1.gpkg").arg(index++));
        ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"),
                                  {{QStringLiteral("g"), wkbUnknown, 0, {}, {{QString::fromLatin1(c.wkt), {}}}, {}}}));
        const GdalVectorOpenResult result = readVectorDataset(file, {});
        EXPECT_EQ(result.featureCount, 1);
        if (c.shapeType == 0) {
            EXPECT_TRUE(result.shapes.empty());
            continue;
        }
        ASSERT_EQ(result.shapes.size(), 1u);
        EXPECT_EQ(static_cast<int>(result.shapes[0]->shapeType()), c.shapeType);
        EXPECT_EQ(coordinatesOf(*result.shapes[0]), c.coordinates);
        if (const auto* line = dynamic_cast<const GisShapePolyline*>(result.shapes[0].get())) {
            EXPECT_EQ(line->parts().size(), c.parts);
        }
        if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(result.shapes[0].get())) {
            EXPECT_EQ(polygon->parts().size(), c.parts);
        }
    }
}

TEST_F(GdalVectorReaderTest, DateTimesReadAsLocalClockAndUnsetFieldsAreInvalid)
{
    const QString file = path(QStringLiteral("times.gpkg"));
    ASSERT_TRUE(createDataset(
        file, QStringLiteral("GPKG"),
        {{QStringLiteral("t"), wkbPoint, 4326,
          {{QStringLiteral("when"), OFTDateTime}, {QStringLiteral("note"), OFTString}},
          {{QStringLiteral("POINT (1 1)"), {QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30), Qt::UTC), QVariant()}},
           {QStringLiteral("POINT (2 2)"), {QVariant(), QStringLiteral("x")}}},
          {}}}));
    const GdalVectorOpenResult result = readVectorDataset(file, {});
    ASSERT_EQ(result.shapes.size(), 2u);
    const QVariant when = result.shapes[0]->attributes().value(QStringLiteral("when"));
    ASSERT_EQ(when.metaType().id(), QMetaType::QDateTime);
    EXPECT_EQ(when.toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30)));
    EXPECT_EQ(when.toDateTime().timeSpec(), Qt::LocalTime);
    // Present in every map, invalid when unset.
    ASSERT_TRUE(result.shapes[0]->attributes().contains(QStringLiteral("note")));
    EXPECT_FALSE(result.shapes[0]->attributes().value(QStringLiteral("note")).isValid());
    ASSERT_TRUE(result.shapes[1]->attributes().contains(QStringLiteral("when")));
    EXPECT_FALSE(result.shapes[1]->attributes().value(QStringLiteral("when")).isValid());
}

TEST_F(GdalVectorReaderTest, ProgressFollowsTheCheapCount)
{
    FixtureLayer layer{QStringLiteral("many"), wkbPoint, 0, {}, {}, {}};
    for (int i = 0; i < 2500; ++i)
        layer.features.append({QStringLiteral("POINT (%1 0)").arg(i), {}});
    const QString file = path(QStringLiteral("many.gpkg"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {layer}));
    QList<int> reported;
    const GdalVectorOpenResult result = readVectorDataset(file, [&reported](int value) { reported.append(value); });
    EXPECT_EQ(reported, (QList<int>{0, 38, 76, 95, 100}));
    EXPECT_EQ(result.shapes.size(), 2500u);
}

TEST_F(GdalVectorReaderTest, OnlyTheFirstLayerIsRead)
{
    const QString file = path(QStringLiteral("two.gpkg"));
    ASSERT_TRUE(createDataset(
        file, QStringLiteral("GPKG"),
        {{QStringLiteral("first"), wkbPoint, 0, {{QStringLiteral("a"), OFTString}},
          {{QStringLiteral("POINT (1 1)"), {QStringLiteral("one")}}}, {}},
         {QStringLiteral("second"), wkbPoint, 0, {{QStringLiteral("b"), OFTString}},
          {{QStringLiteral("POINT (9 9)"), {QStringLiteral("x")}}, {QStringLiteral("POINT (8 8)"), {QStringLiteral("y")}}},
          {}}}));
    const GdalVectorOpenResult result = readVectorDataset(file, {});
    ASSERT_EQ(result.shapes.size(), 1u);
    EXPECT_EQ(result.featureCount, 1);
    ASSERT_EQ(result.attributeDefinitions.size(), 1);
    EXPECT_EQ(result.attributeDefinitions[0].name, QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(result.extent.xMax(), 1.0);
}

TEST_F(GdalVectorReaderTest, BadInputNamesTheCallersPath)
{
    const QString missing = path(QStringLiteral("missing.gpkg"));
    QList<int> reported;
    EXPECT_EQ(errorOf([&] { readVectorDataset(missing, [&reported](int v) { reported.append(v); }); }),
              QStringLiteral("Cannot open vector dataset with GDAL: %1").arg(missing));
    EXPECT_EQ(reported, QList<int>{0});

    const QString notVector = path(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeTextFile(notVector, "just some words\n"));
    EXPECT_EQ(errorOf([&] { readVectorDataset(notVector, {}); }),
              QStringLiteral("Cannot open vector dataset with GDAL: %1").arg(notVector));

    // A workbook without a sheet that has geometry columns becomes a VRT with no layer.
    const QString workbook = path(QStringLiteral("plain.xlsx"));
    ASSERT_TRUE(createDataset(workbook, QStringLiteral("XLSX"),
                              {{QStringLiteral("Data"), wkbNone, 0, {{QStringLiteral("value"), OFTString}},
                                {{QString(), {QStringLiteral("v")}}}, {}}}));
    EXPECT_EQ(errorOf([&] { readVectorDataset(workbook, {}); }),
              QStringLiteral("Vector dataset has no readable GDAL layer: %1").arg(workbook));

    const QString empty = path(QStringLiteral("empty.gpkg"));
    ASSERT_TRUE(createDataset(empty, QStringLiteral("GPKG"), {}));
    const QString message = errorOf([&] { readVectorDataset(empty, {}); });
    EXPECT_TRUE(message == QStringLiteral("Vector dataset has no readable GDAL layer: %1").arg(empty)
                || message == QStringLiteral("Cannot open vector dataset with GDAL: %1").arg(empty))
        << message.toStdString();
}

// Counts the messages that reach the process-wide GDAL error handler (the
// one that prints "ERROR 4: ..." by default) while it lives.
class ProcessErrorCounter {
public:
    ProcessErrorCounter() { m_previous = CPLSetErrorHandler(&ProcessErrorCounter::count); }
    ~ProcessErrorCounter() { CPLSetErrorHandler(m_previous); }
    ProcessErrorCounter(const ProcessErrorCounter&) = delete;
    ProcessErrorCounter& operator=(const ProcessErrorCounter&) = delete;
    static int& counted()
    {
        static int messages = 0;
        return messages;
    }

private:
    static void CPL_STDCALL count(CPLErr, CPLErrorNum, const char*) { ++counted(); }
    CPLErrorHandler m_previous = nullptr;
};

// A FIFO where GDAL would read it blocks the open for good: the guard
// refuses the path with its reason as GDAL's last error, which callers report
// themselves, so it never reaches GDAL's own handler as well.
TEST_F(GdalVectorReaderTest, ARefusedPathIsGdalsLastErrorWithoutReachingItsHandler)
{
    const QString folder = path(QStringLiteral("shapes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(createDataset(QDir(folder).filePath(QStringLiteral("a.shp")), QStringLiteral("ESRI Shapefile"),
                              {{QStringLiteral("a"), wkbPoint, 4326, {}, {{QStringLiteral("POINT (1 2)"), {}}}, {}}}));
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(folder).filePath(QStringLiteral("z.shp"))).constData(), 0600), 0);
    const QString side = path(QStringLiteral("g.shp"));
    ASSERT_TRUE(createDataset(side, QStringLiteral("ESRI Shapefile"),
                              {{QStringLiteral("g"), wkbPoint, 4326, {}, {{QStringLiteral("POINT (1 2)"), {}}}, {}}}));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("g.dbf"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("g.dbf"))).constData(), 0600), 0);
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {folder, QStringLiteral("A FIFO, socket or device where GDAL reads the folder %1: z.shp").arg(folder)},
        {side, QStringLiteral("A FIFO, socket or device where GDAL looks for a side file of %1: g.dbf").arg(side)},
    };
    for (const auto& refused : cases) {
        ProcessErrorCounter::counted() = 0;
        const ProcessErrorCounter counter;
        CPLErrorReset();
        EXPECT_EQ(Vantrel::Formats::Common::Gdal::openGdalVectorDataset(refused.path), nullptr);
        EXPECT_EQ(CPLGetLastErrorType(), CE_Failure);
        EXPECT_EQ(CPLGetLastErrorNo(), CPLE_OpenFailed);
        EXPECT_EQ(QString::fromUtf8(CPLGetLastErrorMsg()), refused.reason);
        EXPECT_EQ(ProcessErrorCounter::counted(), 0) << refused.path.toStdString();
    }
}

TEST_F(GdalVectorReaderTest, ForgedFeatureCountReadsNormally)
{
    const QString file = path(QStringLiteral("forged.gpkg"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"),
                              {{QStringLiteral("f"), wkbPoint, 0, {},
                                {{QStringLiteral("POINT (1 1)"), {}}, {QStringLiteral("POINT (2 2)"), {}},
                                 {QStringLiteral("POINT (3 3)"), {}}},
                                {}}}));
    {
        GDALDataset* dataset = GDALDataset::FromHandle(
            GDALOpenEx(file.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
        ASSERT_NE(dataset, nullptr);
        dataset->ExecuteSQL("UPDATE gpkg_ogr_contents SET feature_count = 2147483000", nullptr, nullptr);
        GDALClose(dataset);
    }
    ASSERT_EQ(runOgrInfo(file).featureCount, 2147483000); // the file really claims it

    QList<int> reported;
    const GdalVectorOpenResult result = readVectorDataset(file, [&reported](int v) { reported.append(v); });
    EXPECT_EQ(result.shapes.size(), 3u);
    EXPECT_LE(result.shapes.capacity(), 1000000u);
    EXPECT_EQ(result.featureCount, 3);
    for (int value : reported)
        EXPECT_LE(value, 100);
    EXPECT_EQ(reported.last(), 100);
}
