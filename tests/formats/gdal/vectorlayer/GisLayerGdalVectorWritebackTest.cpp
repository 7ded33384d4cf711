#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "tests/formats/gdal/support/OgrInfo.h"
#include "tests/formats/gdal/vectorlayer/GdalVectorLayerFixtures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <sys/statvfs.h>
#include <unistd.h>

namespace Vantrel::Formats::Tests {
namespace {

using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;

// Runs as root ignore folder permissions.
bool permissionsAreEnforced()
{
    return geteuid() != 0;
}

class GisLayerGdalVectorWritebackTest : public TemporaryFolderTest {
protected:
    // Commit events go to a log of this test, not beside the test program.
    void SetUp() override
    {
        m_previousLog = Core::Common::Logger::logPath();
        m_previousMode = Core::Common::Logger::mode();
        Core::Common::Logger::setLogPath(m_logDir.filePath(QStringLiteral("vantrel.log")));
    }
    void TearDown() override
    {
        Core::Common::Logger::resetChannelConfiguration();
        Core::Common::Logger::setMode(m_previousMode);
        Core::Common::Logger::setLogPath(m_previousLog);
    }

    QString logText() const
    {
        QFile file(Core::Common::Logger::logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_logDir;
    QString m_previousLog;
    Core::Common::LoggingMode m_previousMode = Core::Common::LoggingMode{};

    std::unique_ptr<TestGdalLayer> openShapefile()
    {
        const QString file = path(QStringLiteral("parcels.shp"));
        EXPECT_TRUE(createDataset(file, QStringLiteral("ESRI Shapefile"), {projectedPolygonLayer(QStringLiteral("parcels"))}));
        auto layer = std::make_unique<TestGdalLayer>(file, QStringLiteral("ESRI Shapefile"), shapefileSidecars(),
                                                     QStringLiteral("shp"));
        layer->open();
        EXPECT_TRUE(layer->beginEdit());
        return layer;
    }

    std::unique_ptr<TestGdalLayer> openGeoJson(const QList<QString>& sidecars = {QStringLiteral(".geojson"),
                                                                                QStringLiteral(".json")},
                                               const QString& driver = QStringLiteral("GeoJSON"))
    {
        const QString file = path(QStringLiteral("roads.geojson"));
        EXPECT_TRUE(createDataset(file, QStringLiteral("GeoJSON"), {pointLayer(QStringLiteral("roads"), 3)}));
        auto layer = std::make_unique<TestGdalLayer>(file, driver, sidecars, QStringLiteral("geojson"));
        layer->open();
        EXPECT_TRUE(layer->beginEdit());
        return layer;
    }

    // Every fault must leave the files as they were and the edits pending.
    void expectFailedCommitChangesNothing(TestGdalLayer& layer)
    {
        const auto before = folderSnapshot(m_dir.path());
        ASSERT_TRUE(layer.deleteProviderFeatureEdit(1));
        ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("new")}}));
        EXPECT_FALSE(layer.commitEdit());
        EXPECT_EQ(folderSnapshot(m_dir.path()), before);
        EXPECT_TRUE(layer.isEditing());
        EXPECT_TRUE(layer.hasProviderEditChanges());
        EXPECT_TRUE(layer.isProviderFeatureDeleted(1));
        EXPECT_TRUE(layer.canUndoEdit());
    }
};

TEST_F(GisLayerGdalVectorWritebackTest, ShapefileCommitKeepsTextRingsProjectionAndEncoding)
{
    auto layer = openShapefile();
    ASSERT_TRUE(layer->deleteProviderFeatureEdit(3));
    ASSERT_TRUE(layer->setProviderFeatureAttributesEdit(1, {{QStringLiteral("code"), 41}}));
    auto moved = std::make_unique<GisShapePolygon>();
    moved->parts() = {
        {GisShapePoint(600000, 5000000), GisShapePoint(600100, 5000000), GisShapePoint(600100, 5000100),
         GisShapePoint(600000, 5000100), GisShapePoint(600000, 5000000)},
        {GisShapePoint(600020, 5000020), GisShapePoint(600020, 5000040), GisShapePoint(600040, 5000040),
         GisShapePoint(600040, 5000020), GisShapePoint(600020, 5000020)},
    };
    ASSERT_TRUE(layer->setProviderFeatureGeometryEdit(2, std::move(moved)));
    Core::Common::Logger::setEnabled(QStringLiteral("vector.writeback"), true);
    QList<int> reports;
    ASSERT_TRUE(layer->commitEditWithProgress([&](int percent) { reports.append(percent); }));
    EXPECT_EQ(reports, (QList<int>{0, 5, 90, 92, 92, 99, 100}));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("commit.start"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("deletedRows=1;updatedRows=1;updatedGeometries=1"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("commit.end"))) << log.toStdString();
    EXPECT_FALSE(layer->isEditing());
    EXPECT_FALSE(layer->hasProviderEditChanges());
    EXPECT_FALSE(layer->canUndoEdit());
    EXPECT_TRUE(layer->isOpen());

    const ReadBackLayer back = readBack(layer->path());
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.features.size(), 2);
    EXPECT_EQ(back.srsAuthorityCode, QStringLiteral("EPSG:32633"));
    EXPECT_EQ(back.features.at(0).field(QStringLiteral("name")), QStringLiteral("Ærø ") + utf8Text());
    EXPECT_EQ(back.features.at(0).field(QStringLiteral("code")), QStringLiteral("41"));
    EXPECT_EQ(back.features.at(1).field(QStringLiteral("name")), QStringLiteral("Škoda ") + utf8Text());
    EXPECT_TRUE(sameGeometry(back.features.at(0).wkt,
                             QStringLiteral("POLYGON ((500000 5000000,500100 5000000,500100 5000100,500000 5000100,"
                                            "500000 5000000),(500020 5000020,500020 5000040,500040 5000040,500040 "
                                            "5000020,500020 5000020))")))
        << back.features.at(0).wkt.toStdString();
    EXPECT_TRUE(sameGeometry(back.features.at(1).wkt,
                             QStringLiteral("POLYGON ((600000 5000000,600100 5000000,600100 5000100,600000 5000100,"
                                            "600000 5000000),(600020 5000020,600020 5000040,600040 5000040,600040 "
                                            "5000020,600020 5000020))")))
        << back.features.at(1).wkt.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("parcels.cpg"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("parcels.prj"))));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).filter(QStringLiteral("__vantrel")), QStringList())
        << "no temporary or backup file is left";

    // The layer reads the new file.
    EXPECT_EQ(layer->providerFeatureCount(), 2);
    EXPECT_EQ(layer->attributeValueForRow(1, QStringLiteral("name")), QStringLiteral("Škoda ") + utf8Text());
}

TEST_F(GisLayerGdalVectorWritebackTest, EditingLayerOneOfAGeoPackageKeepsLayerZero)
{
    const QString file = path(QStringLiteral("two.gpkg"));
    FixtureLayer polygons = projectedPolygonLayer(QStringLiteral("parcels"));
    polygons.layerOptions.clear();
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {pointLayer(QStringLiteral("points"), 3), polygons}));
    const OgrInfoLayer pointsBefore = runOgrInfo(file);

    TestGdalLayer layer(file, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    layer.setSourceLayerIndex(1);
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.deleteProviderFeatureEdit(1));
    ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(3, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
    auto shape = std::make_unique<GisShapePolygon>();
    shape->parts() = {{GisShapePoint(0, 0), GisShapePoint(1, 0), GisShapePoint(1, 1), GisShapePoint(0, 0)}};
    ASSERT_TRUE(layer.addShapeEdit(std::move(shape), {{QStringLiteral("name"), QStringLiteral("added")}}));
    ASSERT_TRUE(layer.commitEdit());

    // Layer 0 is untouched.
    const OgrInfoLayer pointsAfter = runOgrInfo(file);
    ASSERT_TRUE(pointsAfter.ok);
    EXPECT_EQ(pointsAfter.featureCount, 3);
    ASSERT_EQ(pointsAfter.features.size(), pointsBefore.features.size());
    for (qsizetype i = 0; i < pointsAfter.features.size(); ++i) {
        EXPECT_EQ(pointsAfter.features.at(i).fields, pointsBefore.features.at(i).fields);
        EXPECT_EQ(pointsAfter.features.at(i).geometry, pointsBefore.features.at(i).geometry);
    }
    // Layer 1 has the edits.
    EXPECT_EQ(layer.count(), 0);
    EXPECT_EQ(layer.providerFeatureCount(), 3);
    EXPECT_EQ(layer.attributeValueForRow(0, QStringLiteral("name")), QStringLiteral("Škoda ") + utf8Text());
    EXPECT_EQ(layer.attributeValueForRow(1, QStringLiteral("name")), QStringLiteral("renamed"));
    EXPECT_EQ(layer.attributeValueForRow(2, QStringLiteral("name")), QStringLiteral("added"));
    layer.setSourceLayerIndex(-1);
    layer.open();
    EXPECT_EQ(layer.providerFeatureCount(), 6);
}

TEST_F(GisLayerGdalVectorWritebackTest, AddedShapesAreAppendedToACopiedDataset)
{
    auto layer = openGeoJson();
    ASSERT_TRUE(layer->addShapeEdit(std::make_unique<GisShapePoint>(9, 9),
                                    {{QStringLiteral("name"), QStringLiteral("added")}, {QStringLiteral("value"), 90}}));
    ASSERT_TRUE(layer->deleteProviderFeatureEdit(1));
    ASSERT_TRUE(layer->commitEdit());
    const ReadBackLayer back = readBack(layer->path());
    ASSERT_EQ(back.features.size(), 3);
    EXPECT_EQ(back.features.at(0).field(QStringLiteral("name")), QStringLiteral("roads-1"));
    EXPECT_EQ(back.features.at(2).field(QStringLiteral("name")), QStringLiteral("added"));
    EXPECT_EQ(back.features.at(2).wkt, QStringLiteral("POINT (9 9)"));
    EXPECT_EQ(layer->count(), 0);
}

TEST_F(GisLayerGdalVectorWritebackTest, NothingPendingTouchesNoFile)
{
    auto layer = openShapefile();
    const QDateTime modified = QFileInfo(layer->path()).lastModified();
    const auto before = folderSnapshot(m_dir.path());
    QThread::msleep(20);
    QList<int> reports;
    EXPECT_TRUE(layer->commitEditWithProgress([&](int percent) { reports.append(percent); }));
    EXPECT_EQ(reports, (QList<int>{0, 100}));
    EXPECT_EQ(QFileInfo(layer->path()).lastModified(), modified);
    EXPECT_EQ(folderSnapshot(m_dir.path()), before);
    EXPECT_FALSE(layer->isEditing());
}

TEST_F(GisLayerGdalVectorWritebackTest, NoWritebackDriverIsLoggedAndKeepsTheEdits)
{
    const QString file = path(QStringLiteral("roads.geojson"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GeoJSON"), {pointLayer(QStringLiteral("roads"), 2)}));
    struct Case {
        QString driver;
        QList<QString> sidecars;
    } cases[] = {{QString(), {}}, {QStringLiteral("GeoJSON"), {}}, {QString(), {QStringLiteral(".geojson")}}};
    for (const Case& c : cases) {
        TestGdalLayer layer(file, c.driver, c.sidecars);
        layer.open();
        ASSERT_TRUE(layer.beginEdit());
        ASSERT_TRUE(layer.deleteProviderFeatureEdit(1));
        EXPECT_FALSE(layer.commitEdit());
        EXPECT_TRUE(layer.isEditing());
        EXPECT_TRUE(layer.isProviderFeatureDeleted(1));
    }
    const QString text = logText();
    EXPECT_EQ(text.count(QStringLiteral("commit.error")), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("writeback driver is not available for this layer")));
    for (const char* fields : {"driver=;sidecarCount=0", "driver=GeoJSON;sidecarCount=0", "driver=;sidecarCount=1"})
        EXPECT_TRUE(text.contains(QLatin1String(fields))) << fields;
    EXPECT_FALSE(text.contains(QStringLiteral("commit.start")));
}

TEST_F(GisLayerGdalVectorWritebackTest, ReadOnlyDriverFails)
{
    auto layer = openGeoJson({QStringLiteral(".json")}, QStringLiteral("ESRIJSON"));
    expectFailedCommitChangesNothing(*layer);
}

TEST_F(GisLayerGdalVectorWritebackTest, UnwritableFolderFails)
{
    auto layer = openGeoJson();
    if (permissionsAreEnforced()) {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        expectFailedCommitChangesNothing(*layer);
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        // Root writes anywhere: a folder squatting on the temporary dataset's
        // name makes the write impossible in the same way.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("roads.__vantrel_edit_tmp.geojson/keep"))));
        expectFailedCommitChangesNothing(*layer);
    }
}

TEST_F(GisLayerGdalVectorWritebackTest, FailedRenameRestoresEveryFile)
{
    auto layer = openShapefile();
    // A non-empty folder where the .dbf would be moved aside: the .shp and .shx
    // are already moved when that rename fails.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("parcels.dbf.__vantrel_backup/keep"))));
    expectFailedCommitChangesNothing(*layer);
    EXPECT_EQ(readBack(layer->path()).features.size(), 3);
    // Once the obstacle is gone the same edits commit.
    ASSERT_TRUE(QDir(path(QStringLiteral("parcels.dbf.__vantrel_backup"))).removeRecursively());
    ASSERT_TRUE(layer->commitEdit());
    const ReadBackLayer back = readBack(layer->path());
    ASSERT_EQ(back.features.size(), 2);
    EXPECT_EQ(back.features.at(0).field(QStringLiteral("name")), QStringLiteral("new"));
}

TEST_F(GisLayerGdalVectorWritebackTest, UnrelatedFileWithAnotherListedSuffixSurvives)
{
    const QByteArray unrelated = "{\"not\": \"a dataset of this layer\"}";
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("roads.json")), unrelated));
    auto layer = openGeoJson();
    ASSERT_TRUE(layer->deleteProviderFeatureEdit(2));
    ASSERT_TRUE(layer->commitEdit());
    QFile file(path(QStringLiteral("roads.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), unrelated);
    EXPECT_EQ(readBack(layer->path()).features.size(), 2);
}

TEST_F(GisLayerGdalVectorWritebackTest, StaleTemporaryDatasetIsReplaced)
{
    auto layer = openShapefile();
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("parcels.__vantrel_edit_tmp.shp")), "garbage"));
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("parcels.__vantrel_edit_tmp.dbf")), "garbage"));
    ASSERT_TRUE(layer->deleteProviderFeatureEdit(1));
    ASSERT_TRUE(layer->commitEdit());
    EXPECT_EQ(readBack(layer->path()).features.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("parcels.__vantrel_edit_tmp.dbf"))));
}

TEST_F(GisLayerGdalVectorWritebackTest, SaveAsConvertsWithoutTouchingTheSource)
{
    auto layer = openShapefile();
    const auto before = folderSnapshot(m_dir.path());
    const QString target = path(QStringLiteral("copy.gpkg"));
    TestGdalLayer gpkgWriter(layer->path(), QStringLiteral("GPKG"), {QStringLiteral(".gpkg")});
    gpkgWriter.open();
    QList<int> reports;
    gpkgWriter.saveAs(target, [&](int percent) { reports.append(percent); });
    EXPECT_EQ(reports.value(reports.size() - 1), 100);
    const ReadBackLayer back = readBack(target);
    ASSERT_EQ(back.features.size(), 3);
    EXPECT_EQ(back.srsAuthorityCode, QStringLiteral("EPSG:32633"));
    EXPECT_EQ(back.features.at(1).field(QStringLiteral("name")), QStringLiteral("Škoda ") + utf8Text());
    auto after = folderSnapshot(m_dir.path());
    after.removeIf([](const auto& entry) { return entry.first == QStringLiteral("copy.gpkg"); });
    EXPECT_EQ(after, before);
}

TEST_F(GisLayerGdalVectorWritebackTest, NameDifferingInCaseIsAnotherFile)
{
    auto layer = openShapefile();
    ASSERT_TRUE(layer->deleteProviderFeatureEdit(1));
    layer->saveAs(path(QStringLiteral("Parcels.shp")));
    EXPECT_EQ(readBack(path(QStringLiteral("Parcels.shp"))).features.size(), 2);
    EXPECT_EQ(readBack(layer->path()).features.size(), 3) << "the source is not the target";
}

TEST_F(GisLayerGdalVectorWritebackTest, CsvGeometryEditsGoBackIntoTheirColumns)
{
    struct Case {
        QString name;
        QByteArray content;
        QString column;
        QString expected;
    } cases[] = {
        {QStringLiteral("xy.csv"), "id,Longitude,Latitude,name\n1,10.5,50.25,a\n2,11,51,b\n", QStringLiteral("Longitude"),
         QStringLiteral("3")},
        {QStringLiteral("wkt.csv"), "id,WKT,name\n1,POINT (1 2),a\n2,POINT (3 4),b\n", QStringLiteral("WKT"),
         QStringLiteral("POINT (3 7)")},
    };
    for (const Case& c : cases) {
        const QString file = path(c.name);
        ASSERT_TRUE(writeTextFile(file, c.content));
        TestGdalLayer layer(file, QStringLiteral("CSV"), {QStringLiteral(".csv")}, QStringLiteral("csv"));
        layer.open();
        ASSERT_TRUE(layer.beginEdit());
        ASSERT_TRUE(layer.setProviderFeatureGeometryEdit(2, std::make_unique<GisShapePoint>(3, 7)));
        ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(1, {{QStringLiteral("name"), QStringLiteral("z")}}));
        ASSERT_TRUE(layer.commitEdit()) << c.name.toStdString();
        EXPECT_EQ(layer.attributeValueForRow(0, QStringLiteral("name")), QStringLiteral("z"));
        EXPECT_EQ(layer.attributeValueForRow(1, c.column).toString(), c.expected) << c.name.toStdString();
        EXPECT_EQ(layer.providerFeatureCount(), 2);
    }
}

TEST_F(GisLayerGdalVectorWritebackTest, CsvGeometryThatItsColumnsCannotHoldIsRefused)
{
    const QString file = path(QStringLiteral("xy.csv"));
    ASSERT_TRUE(writeTextFile(file, "id,x,y\n1,1,2\n"));
    TestGdalLayer layer(file, QStringLiteral("CSV"), {QStringLiteral(".csv")}, QStringLiteral("csv"));
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts() = {{GisShapePoint(0, 0), GisShapePoint(1, 0), GisShapePoint(1, 1), GisShapePoint(0, 0)}};
    ASSERT_TRUE(layer.setProviderFeatureGeometryEdit(1, std::move(polygon)));
    const auto before = folderSnapshot(m_dir.path());
    EXPECT_FALSE(layer.commitEdit());
    EXPECT_EQ(folderSnapshot(m_dir.path()), before);
    EXPECT_TRUE(layer.hasProviderEditChanges());
}


TEST_F(GisLayerGdalVectorWritebackTest, CsvSavedAsAnotherFormatGetsRealGeometries)
{
    const QString file = path(QStringLiteral("xy.csv"));
    ASSERT_TRUE(writeTextFile(file, "id,lon,lat\n1,1,2\n2,3,4\n"));
    TestGdalLayer layer(file, QStringLiteral("GeoJSON"), {QStringLiteral(".geojson")}, QStringLiteral("csv"));
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.setProviderFeatureGeometryEdit(2, std::make_unique<GisShapePoint>(5, 6)));
    layer.saveAs(path(QStringLiteral("out.geojson")));
    const ReadBackLayer back = readBack(path(QStringLiteral("out.geojson")));
    ASSERT_EQ(back.features.size(), 2);
    EXPECT_EQ(back.features.at(0).wkt, QStringLiteral("POINT (1 2)"));
    EXPECT_EQ(back.features.at(1).wkt, QStringLiteral("POINT (5 6)"));

    // And back to CSV from another format: the geometry becomes a WKT column.
    TestGdalLayer json(path(QStringLiteral("out.geojson")), QStringLiteral("CSV"), {QStringLiteral(".csv")});
    json.open();
    json.saveAs(path(QStringLiteral("again.csv")));
    TestGdalLayer again(path(QStringLiteral("again.csv")), QString(), {}, QStringLiteral("csv"));
    again.open();
    EXPECT_EQ(again.shapeType(), Core::Shapes::GisShapeType::None) << "WKT columns declare no type";
    EXPECT_EQ(again.attributeValueForRow(1, QStringLiteral("id")).toInt(), 2) << "both rows have a geometry";
}

TEST_F(GisLayerGdalVectorWritebackTest, WorkbookEditsAreRefusedRatherThanLosingGeometry)
{
    const QString file = path(QStringLiteral("sites.xlsx"));
    FixtureLayer sheet;
    sheet.name = QStringLiteral("sites");
    sheet.geometryType = wkbNone;
    sheet.fields = {{QStringLiteral("x"), OFTReal}, {QStringLiteral("y"), OFTReal}, {QStringLiteral("name"), OFTString}};
    sheet.features = {{QString(), {1.0, 2.0, QStringLiteral("a")}}, {QString(), {3.0, 4.0, QStringLiteral("b")}}};
    ASSERT_TRUE(createDataset(file, QStringLiteral("XLSX"), {sheet}));
    TestGdalLayer layer(file, QStringLiteral("XLSX"), {QStringLiteral(".xlsx")}, QStringLiteral("spreadsheet"));
    layer.open();
    ASSERT_EQ(layer.attributeValueForRow(1, QStringLiteral("name")), QStringLiteral("b"));
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.deleteProviderFeatureEdit(1));
    const auto before = folderSnapshot(m_dir.path());
    EXPECT_FALSE(layer.commitEdit());
    EXPECT_EQ(folderSnapshot(m_dir.path()), before);
    EXPECT_TRUE(layer.isProviderFeatureDeleted(1));

    // Saving elsewhere reads the sheet's geometry through its virtual dataset.
    TestGdalLayer converter(file, QStringLiteral("GeoJSON"), {QStringLiteral(".geojson")});
    converter.open();
    ASSERT_TRUE(converter.beginEdit());
    ASSERT_TRUE(converter.deleteProviderFeatureEdit(1));
    converter.saveAs(path(QStringLiteral("sites.geojson")));
    const ReadBackLayer back = readBack(path(QStringLiteral("sites.geojson")));
    ASSERT_EQ(back.features.size(), 1);
    EXPECT_EQ(back.features.at(0).wkt, QStringLiteral("POINT (3 4)"));
}


// Takes the written file away before the layer reopens it.
class VanishingLayer : public TestGdalLayer {
public:
    using TestGdalLayer::TestGdalLayer;
    QString movedTo;

protected:
    void afterWriteback(const QString& written) const override
    {
        if (written == path() && !movedTo.isEmpty())
            QFile::rename(written, movedTo);
    }
};

TEST_F(GisLayerGdalVectorWritebackTest, FailedReopenIsReportedAndEditsAreNotKept)
{
    const QString file = path(QStringLiteral("roads.geojson"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GeoJSON"), {pointLayer(QStringLiteral("roads"), 3)}));
    VanishingLayer layer(file, QStringLiteral("GeoJSON"), {QStringLiteral(".geojson")});
    layer.movedTo = path(QStringLiteral("moved.geojson"));
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.deleteProviderFeatureEdit(1));
    QList<int> reports;
    EXPECT_FALSE(layer.commitEditWithProgress([&](int percent) { reports.append(percent); }));
    EXPECT_EQ(reports.last(), 99);
    EXPECT_TRUE(logText().contains(QStringLiteral("Cannot open vector metadata with GDAL")));
    // The written file holds the edit once; the layer no longer holds it.
    EXPECT_EQ(readBack(path(QStringLiteral("moved.geojson"))).features.size(), 2);
    EXPECT_FALSE(layer.hasProviderEditChanges());
    EXPECT_FALSE(layer.canUndoEdit());

    ASSERT_TRUE(QFile::rename(path(QStringLiteral("moved.geojson")), file));
    layer.movedTo.clear();
    layer.open();
    EXPECT_TRUE(layer.commitEdit()) << "nothing is left to write";
    EXPECT_EQ(readBack(file).features.size(), 2);
}


TEST_F(GisLayerGdalVectorWritebackTest, ShapefileCommitOnAFullDiskFailsAndKeepsTheFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString mount = path(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(mount));
    if (std::system(QStringLiteral("mount -t tmpfs -o size=200k tmpfs '%1' 2>/dev/null").arg(mount).toUtf8().constData()) != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    struct Unmount {
        QString folder;
        ~Unmount() { std::system(QStringLiteral("umount '%1'").arg(folder).toUtf8().constData()); }
    } unmount{mount};

    const QString file = QDir(mount).filePath(QStringLiteral("s.shp"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("ESRI Shapefile"), {pointLayer(QStringLiteral("s"), 4)}));
    const QString filler = QDir(mount).filePath(QStringLiteral("filler"));
    bool committed = false;
    // Every page count from none to enough for the whole copy; the last
    // level leaves the whole file system free.
    QList<qint64> levels;
    for (qint64 pages = 0; pages <= 10; ++pages)
        levels.append(pages * 4096);
    levels.append(qint64(1) << 30);
    for (const qint64 freeBytes : levels) {
        SCOPED_TRACE(freeBytes);
        QFile::remove(filler);
        struct statvfs status {};
        ASSERT_EQ(::statvfs(QFile::encodeName(mount).constData(), &status), 0);
        const qint64 available = qint64(status.f_bavail) * qint64(status.f_frsize);
        if (available > freeBytes) {
            QFile fill(filler);
            ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            for (qint64 written = 0; written + 4096 <= available - freeBytes; written += 4096) {
                if (fill.write(block) != block.size())
                    break;
            }
            fill.close();
        }
        const auto before = folderSnapshot(mount);
        TestGdalLayer layer(file, QStringLiteral("ESRI Shapefile"), shapefileSidecars(), QStringLiteral("shp"));
        layer.open();
        ASSERT_TRUE(layer.beginEdit());
        ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
        ASSERT_TRUE(layer.deleteProviderFeatureEdit(4));
        if (layer.commitEdit()) {
            // Written in full: every other feature is still there.
            const ReadBackLayer back = readBack(file);
            ASSERT_TRUE(back.ok);
            ASSERT_EQ(back.features.size(), 3);
            EXPECT_EQ(back.features.at(1).field(QStringLiteral("name")), QStringLiteral("renamed"));
            committed = true;
            break;
        }
        QFile::remove(filler);
        auto after = folderSnapshot(mount);
        auto expected = before;
        expected.removeIf([&](const QPair<QString, QByteArray>& entry) { return entry.first.endsWith(QStringLiteral("filler")); });
        EXPECT_EQ(after, expected);
        EXPECT_TRUE(layer.isEditing());
        EXPECT_TRUE(layer.hasProviderEditChanges());
    }
    EXPECT_TRUE(committed);
}


TEST_F(GisLayerGdalVectorWritebackTest, UnknownCpgEncodingIsRefusedByName)
{
    const QString file = path(QStringLiteral("latin.shp"));
    FixtureLayer layer = pointLayer(QStringLiteral("latin"), 4);
    layer.layerOptions = {QStringLiteral("ENCODING=ISO-8859-1")};
    layer.features[0].values[0] = QStringLiteral("\u00fcber");
    ASSERT_TRUE(createDataset(file, QStringLiteral("ESRI Shapefile"), {layer}));
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("latin.cpg")), "KLINGON-42"));

    TestGdalLayer unknown(file, QStringLiteral("ESRI Shapefile"), shapefileSidecars(), QStringLiteral("shp"));
    unknown.open();
    ASSERT_TRUE(unknown.beginEdit());
    expectFailedCommitChangesNothing(unknown);

    // GDAL reads "LDID/87" without conversion and without saying so: the
    // raw Latin-1 bytes would be labelled UTF-8 by the copy.
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("latin.cpg")), "LDID/87"));
    TestGdalLayer ldid(file, QStringLiteral("ESRI Shapefile"), shapefileSidecars(), QStringLiteral("shp"));
    ldid.open();
    ASSERT_TRUE(ldid.beginEdit());
    expectFailedCommitChangesNothing(ldid);

    // A code page GDAL knows converts the text on the way.
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("latin.cpg")), "ISO-8859-1"));
    TestGdalLayer known(file, QStringLiteral("ESRI Shapefile"), shapefileSidecars(), QStringLiteral("shp"));
    known.open();
    ASSERT_TRUE(known.beginEdit());
    ASSERT_TRUE(known.setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("gr\u00fc\u00dfe")}}));
    ASSERT_TRUE(known.commitEdit());
    const ReadBackLayer back = readBack(file);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.features.at(0).field(QStringLiteral("name")), QStringLiteral("\u00fcber"));
    EXPECT_EQ(back.features.at(1).field(QStringLiteral("name")), QStringLiteral("gr\u00fc\u00dfe"));
}

// Layer names and key columns of a dataset, in name order.
QStringList layerNamesAndKeys(const QString& file)
{
    QStringList names = layerSummaries(file);
    names.sort();
    return names;
}

TEST_F(GisLayerGdalVectorWritebackTest, LockedGeoPackageCommitFailsAndChangesNothing)
{
    const QString file = path(QStringLiteral("lk.gpkg"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {pointLayer(QStringLiteral("pts"), 4)}));
    TestGdalLayer layer(file, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
    const auto before = folderSnapshot(m_dir.path());

    // Another connection holds the database past the driver's busy timeout
    // (5 s) and lets go while a copy would still be possible.
    GDALDatasetH holder = GDALOpenEx(file.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr,
                                     nullptr);
    ASSERT_NE(holder, nullptr);
    GDALDatasetExecuteSQL(holder, "BEGIN EXCLUSIVE", nullptr, nullptr);
    std::thread releaser([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(7500));
        GDALDatasetExecuteSQL(holder, "COMMIT", nullptr, nullptr);
        GDALClose(holder);
    });
    Core::Common::Logger::setEnabled(QStringLiteral("vector.writeback"), true);
    EXPECT_FALSE(layer.commitEdit());
    releaser.join();

    EXPECT_EQ(folderSnapshot(m_dir.path()), before);
    EXPECT_EQ(layerNamesAndKeys(file), QStringList{QStringLiteral("pts/fid/2")});
    EXPECT_TRUE(layer.isEditing());
    EXPECT_TRUE(layer.hasProviderEditChanges());
    EXPECT_TRUE(logText().contains(QStringLiteral("Cannot open vector dataset for writing (locked or read-only): ")))
        << logText().toStdString();

    // Released, the same edits commit in place.
    ASSERT_TRUE(layer.commitEdit());
    EXPECT_EQ(readBack(file).features.at(1).field(QStringLiteral("name")), QStringLiteral("renamed"));
    EXPECT_EQ(layerNamesAndKeys(file), QStringList{QStringLiteral("pts/fid/2")});
}

// A table without geometry keyed by its own column: two rows of "text".
FixtureLayer notesTable()
{
    FixtureLayer notes;
    notes.name = QStringLiteral("notes");
    notes.geometryType = wkbNone;
    notes.fields = {{QStringLiteral("text"), OFTString}};
    notes.features = {{QString(), {QStringLiteral("first")}}, {QString(), {QStringLiteral("second")}}};
    notes.layerOptions = {QStringLiteral("FID=note_id")};
    return notes;
}

// A separate process holding the database locked, the way another program
// would: it reports once it holds the lock and lets go after `seconds`.
class SqliteLockHolder {
public:
    SqliteLockHolder(const QString& file, double seconds)
    {
        static const char* script =
            "import sqlite3, sys, time\n"
            "db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=0)\n"
            "db.execute('BEGIN EXCLUSIVE')\n"
            "print('locked', flush=True)\n"
            "time.sleep(float(sys.argv[2]))\n"
            "db.execute('COMMIT')\n"
            "db.close()\n"
            "print('released', flush=True)\n";
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-c"), QString::fromUtf8(script), file, QString::number(seconds)});
    }
    ~SqliteLockHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

    bool locked() { return waitFor("locked\n"); }
    bool stillLocked()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output.contains("locked\n") && !m_output.contains("released\n");
    }
    // True when the holder's own transaction ended normally.
    bool released() { return waitFor("released\n") && m_process.waitForFinished(10000) && m_process.exitCode() == 0; }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    bool waitFor(const QByteArray& line)
    {
        while (!m_output.contains(line)) {
            if (!m_process.waitForReadyRead(15000))
                return false;
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }

    QProcess m_process;
    QByteArray m_output;
};

QByteArray md5Of(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(in.readAll(), QCryptographicHash::Md5).toHex()
                                        : QByteArray();
}

TEST_F(GisLayerGdalVectorWritebackTest, GeoPackageLockedByAnotherProcessFailsTheCommitUntilReleased)
{
    const QString file = path(QStringLiteral("lk.gpkg"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {pointLayer(QStringLiteral("pts"), 4), notesTable()}));
    const QStringList tables = {QStringLiteral("notes/note_id/1"), QStringLiteral("pts/fid/2")};
    ASSERT_EQ(layerNamesAndKeys(file), tables);
    TestGdalLayer layer(file, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
    ASSERT_TRUE(layer.deleteProviderFeatureEdit(4));
    const QByteArray md5 = md5Of(file);
    const auto before = folderSnapshot(m_dir.path());

    // Held past the driver's busy timeout (5 s), released while a copy of
    // the file could still be read.
    SqliteLockHolder holder(file, 8.0);
    ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();
    Core::Common::Logger::setEnabled(QStringLiteral("vector.writeback"), true);
    EXPECT_FALSE(layer.commitEdit());
    ASSERT_TRUE(holder.stillLocked());
    EXPECT_EQ(md5Of(file), md5);
    EXPECT_EQ(folderSnapshot(m_dir.path()), before);
    EXPECT_TRUE(layer.isEditing());
    EXPECT_TRUE(layer.hasProviderEditChanges());
    EXPECT_TRUE(logText().contains(QStringLiteral("Cannot open vector dataset for writing (locked or read-only): ")))
        << logText().toStdString();
    // The holder's own transaction is intact: it ends normally.
    ASSERT_TRUE(holder.released()) << holder.errors().toStdString();
    EXPECT_EQ(md5Of(file), md5);

    // Released, the same edits commit in place; the tables keep their names.
    ASSERT_TRUE(layer.commitEdit());
    const ReadBackLayer back = readBack(file);
    ASSERT_EQ(back.features.size(), 3);
    const QStringList names = {back.features.at(0).field(QStringLiteral("name")),
                               back.features.at(1).field(QStringLiteral("name")),
                               back.features.at(2).field(QStringLiteral("name"))};
    EXPECT_EQ(names, (QStringList{QStringLiteral("pts-0"), QStringLiteral("renamed"), QStringLiteral("pts-2")}));
    EXPECT_EQ(layerNamesAndKeys(file), tables);
}

TEST_F(GisLayerGdalVectorWritebackTest, CopiesKeepLayerNamesAndKeyColumns)
{
    // A commit through a copy keeps a single layer's own name.
    const QString roads = path(QStringLiteral("roads.geojson"));
    ASSERT_TRUE(createDataset(roads, QStringLiteral("GeoJSON"), {pointLayer(QStringLiteral("streets"), 3)}));
    TestGdalLayer geojson(roads, QStringLiteral("GeoJSON"), {QStringLiteral(".geojson")});
    geojson.open();
    ASSERT_TRUE(geojson.beginEdit());
    ASSERT_TRUE(geojson.deleteProviderFeatureEdit(1));
    ASSERT_TRUE(geojson.commitEdit());
    EXPECT_EQ(layerNamesAndKeys(roads), QStringList{QStringLiteral("streets//2")});

    // A copy of a GeoPackage keeps every table's name and key column.
    const QString file = path(QStringLiteral("two.gpkg"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {pointLayer(QStringLiteral("pts"), 3), notesTable()}));
    const QStringList expected = {QStringLiteral("notes/note_id/1"), QStringLiteral("pts/fid/2")};
    ASSERT_EQ(layerNamesAndKeys(file), expected);
    TestGdalLayer gpkg(file, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    gpkg.open();
    ASSERT_TRUE(gpkg.beginEdit());
    ASSERT_TRUE(gpkg.deleteProviderFeatureEdit(1));
    const QString copy = path(QStringLiteral("copy.gpkg"));
    gpkg.saveAs(copy);
    EXPECT_EQ(layerNamesAndKeys(copy), expected);
}

TEST_F(GisLayerGdalVectorWritebackTest, CommitIntoAFileChangedOnDiskIsRefused)
{
    struct Case {
        const char* file;
        const char* driver;
        QList<QString> sidecars;
        GIntBig deletedFid;  // what the other writer deletes
    };
    const Case cases[] = {
        {"pts.gpkg", "GPKG", {QStringLiteral(".gpkg")}, 1},
        {"pts.shp", "ESRI Shapefile", shapefileSidecars(), 0},
        {"pts.geojson", "GeoJSON", {QStringLiteral(".geojson"), QStringLiteral(".json")}, 0},
    };
    Core::Common::Logger::setEnabled(QStringLiteral("vector.writeback"), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = path(QString::fromUtf8(c.file));
        ASSERT_TRUE(createDataset(file, QString::fromUtf8(c.driver), {pointLayer(QStringLiteral("pts"), 4)}));
        TestGdalLayer layer(file, QString::fromUtf8(c.driver), c.sidecars);
        layer.open();
        ASSERT_TRUE(layer.beginEdit());
        ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
        ASSERT_TRUE(layer.deleteProviderFeatureEdit(3));

        // Another writer deletes the first feature: every row moves up one.
        {
            GDALDatasetH other = GDALOpenEx(file.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr,
                                            nullptr, nullptr);
            ASSERT_NE(other, nullptr);
            ASSERT_EQ(OGR_L_DeleteFeature(GDALDatasetGetLayer(other, 0), c.deletedFid), OGRERR_NONE);
            GDALClose(other);
        }
        const ReadBackLayer changed = readBack(file);
        ASSERT_EQ(changed.features.size(), 3);
        const auto before = folderSnapshot(m_dir.path());
        EXPECT_FALSE(layer.commitEdit());
        EXPECT_EQ(folderSnapshot(m_dir.path()), before);
        EXPECT_TRUE(layer.isEditing());
        EXPECT_TRUE(layer.hasProviderEditChanges());
        EXPECT_TRUE(logText().contains(QStringLiteral("Vector dataset changed on disk since it was opened: ")))
            << logText().toStdString();

        // Opened again, the layer sees the new rows and commits.
        ASSERT_TRUE(layer.rollbackEdit());
        layer.open();
        ASSERT_TRUE(layer.beginEdit());
        ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(1, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
        ASSERT_TRUE(layer.commitEdit());
        const ReadBackLayer back = readBack(file);
        ASSERT_EQ(back.features.size(), 3);
        EXPECT_EQ(back.features.at(0).field(QStringLiteral("name")), QStringLiteral("renamed"));
        EXPECT_EQ(back.features.at(1).field(QStringLiteral("name")), changed.features.at(1).field(QStringLiteral("name")));
    }
}


TEST_F(GisLayerGdalVectorWritebackTest, GeoPackageChangedByAnotherProcessIsNotWritten)
{
    const QString file = path(QStringLiteral("pts.gpkg"));
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {pointLayer(QStringLiteral("pts"), 4)}));
    TestGdalLayer layer(file, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
    ASSERT_TRUE(layer.deleteProviderFeatureEdit(3));
    const QString moved = QStringLiteral("POINT (50 60)");
    ASSERT_TRUE(layer.setProviderFeatureGeometryEdit(4, std::make_unique<GisShapePoint>(50.0, 60.0)));

    // A separate program deletes the first feature: every row moves up one.
    QProcess other;
    other.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sqlite3, sys\n"
                                "db = sqlite3.connect(sys.argv[1])\n"
                                "db.execute('DELETE FROM pts WHERE fid = 1')\n"
                                "db.commit()\n"),
                 file});
    ASSERT_TRUE(other.waitForFinished(-1));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    const ReadBackLayer changed = readBack(file);
    ASSERT_EQ(changed.features.size(), 3);
    const QByteArray md5 = md5Of(file);
    const auto before = folderSnapshot(m_dir.path());

    Core::Common::Logger::setEnabled(QStringLiteral("vector.writeback"), true);
    EXPECT_FALSE(layer.commitEdit());
    EXPECT_EQ(md5Of(file), md5);
    EXPECT_EQ(folderSnapshot(m_dir.path()), before);
    EXPECT_TRUE(layer.isEditing());
    EXPECT_TRUE(layer.hasProviderEditChanges());
    EXPECT_TRUE(logText().contains(QStringLiteral("Vector dataset changed on disk since it was opened: ")))
        << logText().toStdString();
    const ReadBackLayer after = readBack(file);
    ASSERT_EQ(after.features.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(after.features.at(i).field(QStringLiteral("name")), changed.features.at(i).field(QStringLiteral("name")));
        EXPECT_EQ(after.features.at(i).wkt, changed.features.at(i).wkt);
    }
    EXPECT_NE(after.features.at(2).wkt, moved);
}

TEST_F(GisLayerGdalVectorWritebackTest, RowEditsAfterAnAddedShapeReachEverySourceRow)
{
    const QString file = path(QStringLiteral("parcels.gpkg"));
    FixtureLayer polygons = projectedPolygonLayer(QStringLiteral("parcels"));
    polygons.layerOptions.clear();
    ASSERT_TRUE(createDataset(file, QStringLiteral("GPKG"), {polygons}));
    TestGdalLayer layer(file, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    auto shape = std::make_unique<GisShapePolygon>();
    shape->parts() = {{GisShapePoint(0, 0), GisShapePoint(1, 0), GisShapePoint(1, 1), GisShapePoint(0, 0)}};
    ASSERT_TRUE(layer.addShapeEdit(std::move(shape), {{QStringLiteral("name"), QStringLiteral("added")}}));
    ASSERT_EQ(layer.count(), 1);
    // The last source row lies past the one added shape.
    EXPECT_TRUE(layer.setProviderFeatureAttributesEdit(3, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
    EXPECT_FALSE(layer.setProviderFeatureAttributesEdit(4, {{QStringLiteral("name"), QStringLiteral("missing")}}));
    ASSERT_TRUE(layer.commitEdit());

    const ReadBackLayer back = readBack(file);
    ASSERT_EQ(back.features.size(), 4);
    EXPECT_EQ(back.features.at(2).field(QStringLiteral("name")), QStringLiteral("renamed"));
    EXPECT_EQ(back.features.at(3).field(QStringLiteral("name")), QStringLiteral("added"));

    // The count is read again for the rows the commit wrote.
    ASSERT_TRUE(layer.beginEdit());
    EXPECT_TRUE(layer.setProviderFeatureAttributesEdit(4, {{QStringLiteral("name"), QStringLiteral("again")}}));
    EXPECT_FALSE(layer.setProviderFeatureAttributesEdit(5, {{QStringLiteral("name"), QStringLiteral("missing")}}));
    ASSERT_TRUE(layer.rollbackEdit());
}

} // namespace
} // namespace Vantrel::Formats::Tests
