// Mapped building sources rewritten into the extrusion's WGS84 Shapefile and
// rasters, read back with OGR, ogrinfo and gdalinfo.

#include "globe/scene/BuildingPreparation.h"

#include "tests/formats/gdal/support/OgrInfo.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace BuildingPreparationTest {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel::Formats::Tests;

// A closed square of `size` degrees with its south-west corner at (x, y).
QString square(double x, double y, double size = 0.001)
{
    return QStringLiteral("POLYGON ((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))")
        .arg(x, 0, 'g', 17)
        .arg(y, 0, 'g', 17)
        .arg(x + size, 0, 'g', 17)
        .arg(y + size, 0, 'g', 17);
}

// What a GDAL command line tool prints.
QByteArray toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QJsonObject gdalInfo(const QString& file)
{
    return QJsonDocument::fromJson(toolOutput("gdalinfo", {"-json", "-stats", file})).object();
}

class BuildingPreparation : public TemporaryFolderTest {
protected:
    // Polygons in EPSG:4326 with text fields h, base and use, one feature per
    // entry: {wkt, h, base, use}.
    QString source(const QList<FixtureFeature>& features, int epsg = 4326,
                   OGRwkbGeometryType type = wkbUnknown, const QString& name = QStringLiteral("source.gpkg"))
    {
        const QString file = path(name);
        FixtureLayer layer{QStringLiteral("blocks"), type, epsg,
                           {{QStringLiteral("h"), OFTString},
                            {QStringLiteral("base"), OFTString},
                            {QStringLiteral("use"), OFTString}},
                           features,
                           {}};
        EXPECT_TRUE(createDataset(file, name.endsWith(".shp") ? "ESRI Shapefile" : "GPKG", {layer}));
        return file;
    }

    QJsonObject settings(const QString& file, const QJsonObject& changes = {}) const
    {
        QJsonObject result{{"path", file},          {"kind", "buildings"},  {"mappedAttributes", true},
                           {"heightField", "h"},    {"baseField", ""},      {"sourceCrs", ""},
                           {"sourceLayer", 0.0},    {"heightMultiplier", 1.0}, {"defaultHeight", 7.0},
                           {"baseMode", ""},        {"demPath", ""}};
        for (auto it = changes.begin(); it != changes.end(); ++it)
            result.insert(it.key(), it.value());
        return result;
    }

    QString outputFolder()
    {
        const QString folder = path(QStringLiteral("out%1").arg(++m_outputs));
        QDir().mkpath(folder);
        return folder;
    }

    PreparedBuildings prepare(const QJsonObject& values)
    {
        return prepareBuildings(values, outputFolder(), m_cancel);
    }

    QString failure(const QJsonObject& values)
    {
        return errorOf([&] { prepare(values); });
    }

    static QList<double> heights(const ReadBackLayer& layer)
    {
        QList<double> values;
        for (const ReadBackFeature& feature : layer.features)
            values.append(feature.field("height").toDouble());
        return values;
    }

    static QStringList column(const ReadBackLayer& layer, const QString& field)
    {
        QStringList values;
        for (const ReadBackFeature& feature : layer.features)
            values.append(feature.field(field));
        return values;
    }

    static QJsonObject snapshot(double west, double east, double south, double north, double height = 12.5)
    {
        QJsonArray values;
        for (int i = 0; i < 4096; ++i)
            values.append(height + i / 64);
        return QJsonObject{{"size", 64}, {"values", values}, {"west", west},
                           {"east", east}, {"south", south}, {"north", north}};
    }

    std::atomic<bool> m_cancel{false};
    int m_outputs = 0;
};

TEST_F(BuildingPreparation, HeightsFallBackUnlessTheProductIsWithinRange)
{
    const QList<FixtureFeature> features{
        {square(10.0, 50.0), {QVariant::fromValue(nullptr)}}, {square(10.01, 50.0), {"tall"}},
        {square(10.02, 50.0), {"0"}},                         {square(10.03, 50.0), {"-3"}},
        {square(10.04, 50.0), {"10001"}},                     {square(10.05, 50.0), {"10000"}},
        {square(10.06, 50.0), {" 12.5 "}},                    {square(10.07, 50.0), {QVariant()}},
    };
    const PreparedBuildings prepared = prepare(settings(source(features)));
    EXPECT_EQ(prepared.fallbackHeights, 6);
    EXPECT_TRUE(prepared.demPath.isEmpty());
    const ReadBackLayer written = readBack(prepared.polygonPath);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(heights(written), (QList<double>{7, 7, 7, 7, 7, 10000, 12.5, 7}));
    EXPECT_EQ(column(written, "vr_color"), QStringList(8, "#efeeeb"));

    // The multiplier applies before the range test.
    const PreparedBuildings doubled = prepare(settings(source({{square(10.0, 50.0), {"3"}}, {square(10.01, 50.0), {"6000"}}},
                                                              4326, wkbUnknown, "doubled.gpkg"),
                                                       {{"heightMultiplier", 2.0}}));
    EXPECT_EQ(doubled.fallbackHeights, 1);
    EXPECT_EQ(heights(readBack(doubled.polygonPath)), (QList<double>{6, 7}));
}

TEST_F(BuildingPreparation, WithoutAHeightFieldEveryBuildingFallsBack)
{
    const QString file = source({{square(10.0, 50.0), {"20"}}, {square(10.01, 50.0), {"30"}}});
    const PreparedBuildings prepared = prepare(settings(file, {{"heightField", ""}}));
    EXPECT_EQ(prepared.fallbackHeights, 2);
    EXPECT_EQ(heights(readBack(prepared.polygonPath)), (QList<double>{7, 7}));
}

TEST_F(BuildingPreparation, OnlyPolygonsAreWritten)
{
    const QString mixed = source({{"POINT (10 50)", {"5"}},
                                  {square(10.0, 50.0), {"5"}},
                                  {"LINESTRING (10 50, 10.1 50.1)", {"5"}},
                                  {"", {"5"}},
                                  {"MULTIPOLYGON (((10.2 50, 10.3 50, 10.3 50.1, 10.2 50)))", {"9"}}});
    const PreparedBuildings prepared = prepare(settings(mixed));
    EXPECT_EQ(prepared.fallbackHeights, 0);
    const ReadBackLayer written = readBack(prepared.polygonPath);
    EXPECT_EQ(heights(written), (QList<double>{5, 9}));

    const QString noPolygons = source({{"POINT (10 50)", {"5"}}, {"LINESTRING (10 50, 11 51)", {"5"}}}, 4326,
                                      wkbUnknown, "lines.gpkg");
    EXPECT_EQ(failure(settings(noPolygons)), "No polygon features to extrude.");
}

TEST_F(BuildingPreparation, WritesAWgs84PolygonShapefileFromAProjectedSource)
{
    // UTM 33N around 15°E, 50°N.
    const QString file = source({{square(500000, 5540000, 50), {"15"}}, {square(500100, 5540000, 50), {"16"}}}, 32633,
                                wkbPolygon, "utm.shp");
    const PreparedBuildings prepared = prepare(settings(file));
    EXPECT_EQ(QFileInfo(prepared.polygonPath).fileName(), "mapped.shp");

    const OgrInfoLayer info = runOgrInfo(prepared.polygonPath);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.featureCount, 2);
    EXPECT_EQ(info.fields, (QList<QPair<QString, QString>>{{"height", "Real"}, {"vr_color", "String"}}));
    EXPECT_NEAR(info.extent[0], 15.0, 0.01);
    EXPECT_NEAR(info.extent[1], 50.0, 0.05);

    const QString summary = QString::fromUtf8(toolOutput("ogrinfo", {"-ro", "-so", "-al", prepared.polygonPath}));
    EXPECT_TRUE(summary.contains("Layer name: mapped")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Geometry: Polygon\n")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("vr_color: String (7.0)")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("GEOGCRS[\"WGS 84\"")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Data axis to CRS axis mapping: 2,1")) << summary.toStdString();
}

TEST_F(BuildingPreparation, CoordinateSystemsComeFromTheSettingsOrTheSource)
{
    const QList<FixtureFeature> features{{square(10.0, 50.0), {"5"}}};
    const QString bare = source(features, 0, wkbPolygon, "bare.shp");
    EXPECT_EQ(failure(settings(bare)), "Polygon source has no CRS.");
    EXPECT_EQ(prepare(settings(bare, {{"sourceCrs", "EPSG:4326"}})).fallbackHeights, 0);
    EXPECT_EQ(failure(settings(bare, {{"sourceCrs", "not a crs"}})), "Invalid source CRS.");

    // A CRS text naming a file is not followed.
    const QString prj = path("wgs84.prj");
    ASSERT_TRUE(writeTextFile(prj, "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                                   "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]"));
    EXPECT_EQ(failure(settings(bare, {{"sourceCrs", prj}})), "Invalid source CRS.");
}

TEST_F(BuildingPreparation, SourceAndFieldFailures)
{
    const QString file = source({{square(10.0, 50.0), {"5"}}});
    struct Case {
        QJsonObject changes;
        const char* message;
    } cases[] = {
        {{{"path", path("missing.gpkg")}}, "Cannot open polygon source."},
        {{{"sourceLayer", 1.0}}, "Selected source layer is missing."},
        {{{"heightField", "height"}}, "Selected attribute field no longer exists."},
        {{{"baseField", "z"}}, "Selected attribute field no longer exists."},
        {{{"buildingColors", QJsonObject{{"mode", "categorized"}}}}, "Selected building color field no longer exists."},
        {{{"buildingColors", QJsonObject{{"mode", "graduated"}, {"field", "kind"}}}},
         "Selected building color field no longer exists."},
    };
    for (const Case& test : cases)
        EXPECT_EQ(failure(settings(file, test.changes)), test.message) << test.message;

    // A negative layer index reads layer 0.
    EXPECT_EQ(prepare(settings(file, {{"sourceLayer", -3.0}})).fallbackHeights, 0);

    m_cancel = true;
    EXPECT_EQ(failure(settings(file)), "Cancelled.");
}

TEST_F(BuildingPreparation, ColoursAreResolvedPerBuilding)
{
    const QString file = source({{square(10.0, 50.0), {"5", "", "shop"}},
                                 {square(10.01, 50.0), {"5", "", "home"}},
                                 {square(10.02, 50.0), {"5", "", QVariant::fromValue(nullptr)}},
                                 {square(10.03, 50.0), {"5", "", "barn"}}});
    const QJsonObject categorized{
        {"mode", "categorized"},
        {"fallback", "#ABCDEF"},
        {"field", "use"},
        {"rules", QJsonArray{QJsonObject{{"value", "shop"}, {"color", "#ff0000"}},
                             QJsonObject{{"value", "home"}, {"color", "#00FF0080"}}}}};
    EXPECT_EQ(column(readBack(prepare(settings(file, {{"buildingColors", categorized}})).polygonPath), "vr_color"),
              strings({"#ff0000", "#ff0080", "#abcdef", "#abcdef"}));

    const QJsonObject graduated{{"mode", "graduated"},
                                {"fallback", "#000000"},
                                {"field", "h"},
                                {"rules", QJsonArray{QJsonObject{{"upper", 4.0}, {"color", "#111111"}},
                                                     QJsonObject{{"upper", 6.0}, {"color", "#222222"}}}}};
    EXPECT_EQ(column(readBack(prepare(settings(file, {{"buildingColors", graduated}})).polygonPath), "vr_color"),
              QStringList(4, "#222222"));

    const QJsonObject uniform{{"mode", "uniform"}, {"fallback", "teal"}, {"field", "missing"}};
    EXPECT_EQ(column(readBack(prepare(settings(file, {{"buildingColors", uniform}})).polygonPath), "vr_color"),
              QStringList(4, "#008080"));
}

TEST_F(BuildingPreparation, ExtentStaysClearOfThePoles)
{
    struct Case {
        QString wkt;
        const char* message;
    } cases[] = {
        {"POLYGON ((179.9 10, 180 10, 180 10.1, 179.9 10.1, 179.9 10))", ""},
        {"POLYGON ((10 84.9, 10.1 84.9, 10.1 85, 10 85, 10 84.9))", "Invalid building extent."},
        {"POLYGON ((10 -85, 10.1 -85, 10.1 -84.9, 10 -84.9, 10 -85))", "Invalid building extent."},
        {"POLYGON ((10 84.9, 10.1 84.9, 10.1 84.99, 10 84.99, 10 84.9))", ""},
    };
    int index = 0;
    for (const Case& test : cases) {
        const QString file = source({{test.wkt, {"5"}}}, 4326, wkbUnknown, QStringLiteral("e%1.gpkg").arg(index++));
        const QString message = *test.message ? failure(settings(file)) : QString();
        if (*test.message)
            EXPECT_EQ(message, test.message) << test.wkt.toStdString();
        else
            EXPECT_NO_THROW(prepare(settings(file))) << test.wkt.toStdString();
    }
}

TEST_F(BuildingPreparation, AbsoluteBasesBecomeZOverAZeroReference)
{
    const QString file = source({{square(10.0, 50.0, 0.01), {"5", "-10000"}},
                                 {square(10.5, 50.5, 0.01), {"6", "90000"}},
                                 {square(10.2, 50.2, 0.01), {"7", "250.5"}}});
    const QJsonObject absolute{{"baseField", "base"}, {"baseDatum", "ellipsoidal"}, {"demPath", "dem.tif"}};
    const PreparedBuildings prepared = prepare(settings(file, absolute));
    EXPECT_EQ(QFileInfo(prepared.demPath).fileName(), "reference.tif");

    const ReadBackLayer written = readBack(prepared.polygonPath);
    ASSERT_EQ(written.features.size(), 3);
    EXPECT_TRUE(written.geometryType.contains("Polygon")) << written.geometryType.toStdString();
    EXPECT_TRUE(written.features[0].wkt.startsWith("POLYGON Z ((10 50 -10000,")) << written.features[0].wkt.toStdString();
    EXPECT_TRUE(written.features[1].wkt.contains(" 90000,")) << written.features[1].wkt.toStdString();
    EXPECT_TRUE(written.features[2].wkt.contains("50.2 250.5,")) << written.features[2].wkt.toStdString();
    const QString summary = QString::fromUtf8(toolOutput("ogrinfo", {"-ro", "-so", "-al", prepared.polygonPath}));
    EXPECT_TRUE(summary.contains("Geometry: 3D Polygon")) << summary.toStdString();

    const QJsonObject info = gdalInfo(prepared.demPath);
    EXPECT_EQ(info.value("size").toArray(), (QJsonArray{16, 16}));
    const QJsonArray transform = info.value("geoTransform").toArray();
    ASSERT_EQ(transform.size(), 6);
    EXPECT_NEAR(transform[0].toDouble(), 9.998, 1e-9);
    EXPECT_NEAR(transform[1].toDouble(), 0.514 / 16, 1e-9);
    EXPECT_NEAR(transform[3].toDouble(), 50.512, 1e-9);
    EXPECT_NEAR(transform[5].toDouble(), -0.514 / 16, 1e-9);
    const QJsonObject band = info.value("bands").toArray().at(0).toObject();
    EXPECT_EQ(band.value("type").toString(), "Float32");
    EXPECT_EQ(band.value("minimum").toDouble(-1), 0.0);
    EXPECT_EQ(band.value("maximum").toDouble(-1), 0.0);
    EXPECT_TRUE(info.value("coordinateSystem").toObject().value("wkt").toString().contains("WGS 84"));
}

TEST_F(BuildingPreparation, BaseValuesAreCheckedPerBuilding)
{
    const QJsonObject absolute{{"baseField", "base"}, {"baseDatum", "ellipsoidal"}};
    struct Case {
        QVariant base;
        const char* message;
    } cases[] = {
        {QVariant::fromValue(nullptr), "Base elevation is missing; no 3D layer was added."},
        {QVariant(), "Base elevation is missing; no 3D layer was added."},
        {QVariant(""), "Invalid absolute base elevation; expected metres."},
        {QVariant("high"), "Invalid absolute base elevation; expected metres."},
        {QVariant("90000.5"), "Invalid absolute base elevation; expected metres."},
        {QVariant("-10001"), "Invalid absolute base elevation; expected metres."},
    };
    int index = 0;
    for (const Case& test : cases) {
        const QString file = source({{square(10.0, 50.0), {"5", "1"}}, {square(10.1, 50.0), {"5", test.base}}}, 4326,
                                    wkbUnknown, QStringLiteral("b%1.gpkg").arg(index++));
        EXPECT_EQ(failure(settings(file, absolute)), test.message) << test.base.toString().toStdString();
    }
    const QString wide = source({{square(10.0, 50.0), {"5", "1"}}, {square(12.0, 50.0), {"5", "1"}}}, 4326,
                                wkbUnknown, "wide.gpkg");
    EXPECT_EQ(failure(settings(wide, absolute)), "Absolute building extrusion is limited to local extents (<2 degrees).");
}

TEST_F(BuildingPreparation, CurrentTerrainSnapshotBecomesTheDem)
{
    const QString file = source({{square(10.2, 50.2, 0.1), {"5"}}});
    QJsonObject values = settings(file, {{"baseMode", "currentTerrain"}, {"demPath", "ignored.tif"}});
    values.insert("terrainSnapshot", snapshot(10.0, 11.0, 50.0, 51.0));
    const PreparedBuildings prepared = prepare(values);
    EXPECT_EQ(QFileInfo(prepared.demPath).fileName(), "current-terrain.tif");

    const QJsonObject info = gdalInfo(prepared.demPath);
    EXPECT_EQ(info.value("size").toArray(), (QJsonArray{64, 64}));
    EXPECT_EQ(info.value("geoTransform").toArray(), (QJsonArray{10.0, 1.0 / 64, 0.0, 51.0, 0.0, -1.0 / 64}));
    const QJsonObject band = info.value("bands").toArray().at(0).toObject();
    EXPECT_EQ(band.value("type").toString(), "Float32");
    EXPECT_EQ(band.value("minimum").toDouble(), 12.5);
    EXPECT_EQ(band.value("maximum").toDouble(), 75.5);
    EXPECT_TRUE(info.value("coordinateSystem").toObject().value("wkt").toString().contains("WGS 84"));
}

TEST_F(BuildingPreparation, CurrentTerrainSnapshotChecks)
{
    const QString file = source({{square(10.2, 50.2, 0.1), {"5"}}});
    auto withSnapshot = [&](const QJsonObject& terrain, const QJsonObject& extra = {}) {
        QJsonObject values = settings(file, {{"baseMode", "currentTerrain"}});
        values.insert("terrainSnapshot", terrain);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            values.insert(it.key(), it.value());
        return failure(values);
    };
    const QJsonObject good = snapshot(10.0, 11.0, 50.0, 51.0);
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject changed = good;
        changed.insert(key, value);
        return changed;
    };
    QJsonArray badValues = good.value("values").toArray();
    badValues[100] = 90001;
    QJsonArray textValues = good.value("values").toArray();
    textValues[4095] = "12";
    const char* const invalid
        = "Current terrain snapshot is missing or invalid. Reapply extrusion settings with terrain enabled.";
    struct Case {
        QJsonObject terrain;
        const char* message;
    } cases[] = {
        {QJsonObject(), invalid},
        {with("size", 32), invalid},
        {with("values", QJsonArray{1, 2, 3}), invalid},
        {with("west", "10"), "Invalid terrain snapshot bounds."},
        {with("north", QJsonValue::Null), "Invalid terrain snapshot bounds."},
        {with("east", 12.01), "Invalid terrain snapshot extent."},
        {with("east", 9.0), "Invalid terrain snapshot extent."},
        {with("north", 85.0), "Invalid terrain snapshot extent."},
        {with("east", 10.25), "Polygon source has changed beyond the saved terrain snapshot. Reapply extrusion settings."},
        {with("values", badValues), "Invalid terrain snapshot height."},
        {with("values", textValues), "Invalid terrain snapshot height."},
    };
    for (const Case& test : cases)
        EXPECT_EQ(withSnapshot(test.terrain), test.message) << QJsonDocument(test.terrain).toJson().left(80).toStdString();
    QJsonObject based = settings(source({{square(10.2, 50.2, 0.1), {"5", "10"}}}, 4326, wkbUnknown, "based.gpkg"),
                                 {{"baseMode", "currentTerrain"}, {"baseField", "base"}, {"baseDatum", "ellipsoidal"}});
    based.insert("terrainSnapshot", good);
    EXPECT_EQ(failure(based), "Current terrain cannot also use an absolute base field.");
}

TEST_F(BuildingPreparation, UserDemIsMadeAbsolute)
{
    const QString file = source({{square(10.0, 50.0), {"5"}}});
    const PreparedBuildings prepared = prepare(settings(file, {{"demPath", "relative/dem.tif"}}));
    EXPECT_EQ(prepared.demPath, QFileInfo("relative/dem.tif").absoluteFilePath());
}

TEST_F(BuildingPreparation, AtMost100000Buildings)
{
    // A CSV with a WKT column is the quickest source of 100,001 polygons.
    QByteArray text("WKT,h\n");
    for (int i = 0; i < 100001; ++i) {
        const double x = 10.0 + (i % 400) * 0.001;
        const double y = 50.0 + (i / 400) * 0.001;
        text.append(QStringLiteral("\"%1\",4\n").arg(square(x, y, 0.0005)).toUtf8());
    }
    const QString file = path("many.csv");
    ASSERT_TRUE(writeTextFile(file, text));
    EXPECT_EQ(failure(settings(file, {{"sourceCrs", "EPSG:4326"}})), "Too many building features.");
}

} // namespace BuildingPreparationTest
