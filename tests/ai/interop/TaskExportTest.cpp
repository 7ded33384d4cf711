#include "ai/interop/TaskTestSeam.h"
#include "ai/interop/VantrelAI.h"

#include "support/ai/interop/DynamicWorldTestFixture.h"
#include "support/ai/interop/TaskTestWorkflow.h"
#include "tests/support/TestFileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel::AI::TaskTestSeam;
namespace ExportTesting = Vantrel::AI::Testing;

QByteArray taskExportRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void taskExportWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList taskExportEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// (class_id, area) of every feature, sorted, and the layer's CRS as WKT.
struct TaskExportLayer
{
    std::vector<std::pair<std::int64_t, double>> features;
    std::vector<std::string> fields;
    std::string wkt;
};

TaskExportLayer taskExportReadLayer(const QString& path)
{
    TaskExportLayer read;
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return read;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i)
        read.fields.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
    OGRFeatureH feature = nullptr;
    while ((feature = OGR_L_GetNextFeature(layer))) {
        read.features.emplace_back(OGR_F_GetFieldAsInteger64(feature, 0), OGR_G_Area(OGR_F_GetGeometryRef(feature)));
        OGR_F_Destroy(feature);
    }
    std::sort(read.features.begin(), read.features.end());
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
        char* wkt = nullptr;
        OSRExportToWkt(srs, &wkt);
        read.wkt = wkt ? wkt : "";
        CPLFree(wkt);
    }
    GDALClose(ds);
    return read;
}

class TaskExport : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        s_inputs = new QTemporaryDir;
        ASSERT_TRUE(ExportTesting::writeDynamicWorldSource(s_inputs->filePath(QStringLiteral("source.tif")), 40, 30,
                                                           [](int x, int y) { return (x / 6 + y / 4) % 9; }));
        ASSERT_TRUE(ExportTesting::writeDynamicWorldMask(s_inputs->filePath(QStringLiteral("mask.tif")), 40, 30,
                                                         [](int x, int y) { return x == y ? 0 : 255; }));
        ExportTesting::writeDynamicWorldPackage(s_inputs->filePath(QStringLiteral("package")));
    }
    static void TearDownTestSuite()
    {
        delete s_inputs;
        s_inputs = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(m_out.isValid()); }
    void TearDown() override
    {
        TaskTestSeam::setExportCommitHook({});
        TaskTestSeam::setExportSyncHook({});
        ExportTesting::installTaskTestWorkflow();
        for (const std::uint64_t id : m_started)
            VantrelAI_ReleaseTask(id);
    }

    // A completed Dynamic World task.
    std::uint64_t completedTask()
    {
        const QJsonObject request{{QStringLiteral("task"), QStringLiteral("dynamic-world")},
                                  {QStringLiteral("rasterPath"), s_inputs->filePath(QStringLiteral("source.tif"))},
                                  {QStringLiteral("validityMaskPath"), s_inputs->filePath(QStringLiteral("mask.tif"))},
                                  {QStringLiteral("modelPackagePath"), s_inputs->filePath(QStringLiteral("package"))},
                                  {QStringLiteral("intraOpThreads"), 1}};
        const std::uint64_t id =
            VantrelAI_StartTaskUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact).constData());
        EXPECT_NE(id, 0u);
        m_started.push_back(id);
        const QJsonObject status = ExportTesting::taskTestWaitForEnd(id);
        EXPECT_EQ(status.value(QStringLiteral("state")).toString(), QStringLiteral("completed"))
            << status.value(QStringLiteral("error")).toString().toStdString();
        return id;
    }

    std::uint64_t testTask(const QJsonObject& extra)
    {
        const std::uint64_t id = ExportTesting::taskTestStart(extra);
        EXPECT_NE(id, 0u);
        m_started.push_back(id);
        return id;
    }

    static QJsonObject result(std::uint64_t id)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(ExportTesting::taskTestTake(VantrelAI_GetTaskResultUtf8(id))))
            .object();
    }

    // The report, or "error: <last error>".
    static std::string exportResult(std::uint64_t id, const QJsonObject& request)
    {
        char* report = VantrelAI_ExportTaskResultUtf8(id, QJsonDocument(request).toJson(QJsonDocument::Compact).constData());
        if (!report)
            return "error: " + ExportTesting::taskTestLastError();
        return ExportTesting::taskTestTake(report);
    }
    static std::string exportAs(std::uint64_t id, const char* format, const QString& path)
    {
        return exportResult(id, {{QStringLiteral("format"), QString::fromLatin1(format)}, {QStringLiteral("path"), path}});
    }
    static std::string report(const char* format, const QString& path)
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("exported"), true},
                                         {QStringLiteral("format"), QString::fromLatin1(format)},
                                         {QStringLiteral("path"), path}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    }
    QString out(const char* name) const { return m_out.filePath(QString::fromLatin1(name)); }

    static QTemporaryDir* s_inputs;
    QTemporaryDir m_out;
    std::vector<std::uint64_t> m_started;
};

QTemporaryDir* TaskExport::s_inputs = nullptr;

} // namespace

TEST_F(TaskExport, GeoTiffIsAByteCopy)
{
    const std::uint64_t id = completedTask();
    const QString source = result(id).value(QStringLiteral("rasterPath")).toString();
    EXPECT_EQ(exportAs(id, "GeoTIFF", out("copy.tif")), report("geotiff", out("copy.tif")));
    EXPECT_EQ(taskExportRead(out("copy.tif")), taskExportRead(source));
    EXPECT_TRUE(ExportTesting::runDynamicWorldTool(QStringLiteral("cmp"), {source, out("copy.tif")}));
    QByteArray info;
    ASSERT_TRUE(ExportTesting::runDynamicWorldTool(QStringLiteral("gdalinfo"), {out("copy.tif")}, &info));
    EXPECT_TRUE(info.contains("Size is 40, 30")) << info.constData();
    EXPECT_TRUE(info.contains("VANTREL_PROVENANCE=")) << info.constData();
    EXPECT_EQ(taskExportEntries(m_out.path()), QStringList{QStringLiteral("copy.tif")});

    // Exported any number of times, never over an existing file.
    EXPECT_EQ(exportAs(id, "geotiff", out("copy.tif")), "error: Export destination exists.");
    EXPECT_EQ(exportAs(id, "geotiff", out("second.tif")), report("geotiff", out("second.tif")));
}

TEST_F(TaskExport, GeoTiffReachesTheDiskBeforeItIsPublished)
{
    const std::uint64_t id = completedTask();
    const qint64 size = QFileInfo(result(id).value(QStringLiteral("rasterPath")).toString()).size();
    const QString destination = out("durable.tif");
    // What each step saw: the copy whole and not yet published, then the folder holding it.
    QStringList steps;
    TaskTestSeam::setExportSyncHook([&](const QString& path) {
        const QFileInfo synced(path);
        if (synced.isDir())
            steps.append(synced.absoluteFilePath() == QFileInfo(m_out.path()).absoluteFilePath()
                                 && QFileInfo::exists(destination)
                             ? QStringLiteral("folder with the export")
                             : QStringLiteral("folder ") + path);
        else
            steps.append(synced.absolutePath() == QFileInfo(m_out.path()).absoluteFilePath() && synced.size() == size
                                 && !QFileInfo::exists(destination)
                             ? QStringLiteral("whole unpublished copy")
                             : QStringLiteral("file ") + path);
        return true;
    });
    TaskTestSeam::setExportCommitHook([&](const QString&) { steps.append(QStringLiteral("publish")); });
    EXPECT_EQ(exportAs(id, "geotiff", destination), report("geotiff", destination));
    EXPECT_EQ(steps.join(QStringLiteral(", ")).toStdString(),
              "whole unpublished copy, publish, folder with the export");
    EXPECT_EQ(taskExportEntries(m_out.path()), QStringList{QStringLiteral("durable.tif")});

    // A sync that fails, of the copy or of its folder, fails the export and leaves nothing.
    for (const bool folder : {false, true}) {
        QTemporaryDir target;
        TaskTestSeam::setExportSyncHook([folder](const QString& path) { return QFileInfo(path).isDir() != folder; });
        EXPECT_EQ(exportAs(id, "geotiff", target.filePath(QStringLiteral("lost.tif"))),
                  "error: Cannot commit GeoTIFF export.")
            << (folder ? "folder" : "copy");
        EXPECT_TRUE(taskExportEntries(target.path()).isEmpty()) << (folder ? "folder" : "copy");
    }
}

TEST_F(TaskExport, RequestAndTaskRefusals)
{
    const std::uint64_t id = completedTask();
    EXPECT_EQ(exportAs(999999, "geotiff", out("a.tif")), "error: Unknown or released AI task ID.");
    // The id is checked before the request is read.
    EXPECT_EQ(ExportTesting::taskTestTake(VantrelAI_ExportTaskResultUtf8(999999, nullptr)), "<null>");
    EXPECT_EQ(ExportTesting::taskTestLastError(), "Unknown or released AI task ID.");
    EXPECT_EQ(ExportTesting::taskTestTake(VantrelAI_ExportTaskResultUtf8(id, nullptr)), "<null>");
    EXPECT_EQ(ExportTesting::taskTestLastError(), "Task JSON is null.");
    EXPECT_EQ(ExportTesting::taskTestTake(VantrelAI_ExportTaskResultUtf8(id, "[1]")), "<null>");
    EXPECT_EQ(ExportTesting::taskTestLastError(), "Invalid task JSON object.");
    EXPECT_EQ(exportResult(id, {{QStringLiteral("path"), out("a.tif")}}), "error: Unsupported AI export format.");
    EXPECT_EQ(exportAs(id, "png", out("a.tif")), "error: Unsupported AI export format.");
    EXPECT_EQ(exportResult(id, {{QStringLiteral("format"), QStringLiteral("geotiff")}}),
              "error: Required task path is missing or invalid.");
    EXPECT_EQ(exportAs(id, "geotiff", QStringLiteral("a\u0000b.tif")), "error: Required task path is missing or invalid.");
    EXPECT_EQ(exportAs(id, "geotiff", out("missing/a.tif")), "error: Export directory does not exist.");
    EXPECT_FALSE(QFileInfo::exists(out("missing")));
    EXPECT_EQ(exportAs(id, "shapefile", out("a.shz")), "error: Shapefile destination must end in .shp.");

    // Symbolic links at the destination, dangling ones too, count as existing.
    taskExportWrite(out("target.tif"), "host file");
    ASSERT_TRUE(QFile::link(out("target.tif"), out("link.tif")));
    ASSERT_TRUE(QFile::link(out("nowhere.tif"), out("dangling.tif")));
    ASSERT_TRUE(QFile::link(out("nowhere.shp"), out("dangling.shp")));
    EXPECT_EQ(exportAs(id, "geotiff", out("link.tif")), "error: Export destination exists.");
    EXPECT_EQ(exportAs(id, "geotiff", out("dangling.tif")), "error: Export destination exists.");
    EXPECT_EQ(exportAs(id, "shapefile", out("dangling.shp")), "error: Export destination exists.");
    EXPECT_EQ(taskExportRead(out("target.tif")), QByteArray("host file"));
    EXPECT_FALSE(QFileInfo::exists(out("nowhere.tif")));

    // Running, failed, and a kind without polygons.
    ExportTesting::installTaskTestWorkflow();
    const std::uint64_t running = testTask({{QStringLiteral("sleepMilliseconds"), 20000}});
    EXPECT_EQ(exportAs(running, "geotiff", out("r.tif")), "error: Only completed AI tasks can be exported.");
    VantrelAI_CancelTask(running);
    const std::uint64_t failed = testTask({{QStringLiteral("fail"), QStringLiteral("standard")}});
    ExportTesting::taskTestWaitForEnd(failed);
    EXPECT_EQ(exportAs(failed, "geotiff", out("f.tif")), "error: Only completed AI tasks can be exported.");

    TaskTestSeam::setWorkflow(ExportTesting::kTaskTestKind,
                              [](Vantrel::AI::Task&, const QJsonObject&, QTemporaryDir& workspace, QElapsedTimer&,
                                 const Vantrel::AI::TaskCheck&) {
                                  const QString raster = workspace.filePath(QStringLiteral("out.tif"));
                                  QFile file(raster);
                                  if (!file.open(QIODevice::WriteOnly) || file.write("raster") != 6)
                                      throw std::runtime_error("fixture");
                                  return QJsonObject{{QStringLiteral("rasterPath"), raster}};
                              });
    const std::uint64_t rasterOnly = testTask({});
    ExportTesting::taskTestWaitForEnd(rasterOnly);
    EXPECT_EQ(exportAs(rasterOnly, "shapefile", out("p.shp")),
              "error: This task does not expose the requested export format.");
    EXPECT_EQ(exportAs(rasterOnly, "geotiff", out("p.tif")), report("geotiff", out("p.tif")));
    EXPECT_EQ(taskExportRead(out("p.tif")), QByteArray("raster"));
}

TEST_F(TaskExport, ShapefileMatchesTheGeoPackage)
{
    const std::uint64_t id = completedTask();
    const QString gpkg = result(id).value(QStringLiteral("vectorPath")).toString();
    EXPECT_EQ(exportAs(id, "Shapefile", out("Classes.SHP")), report("shapefile", out("Classes.SHP")));
    // Written under the base name with the driver's own suffixes; no staging folder remains.
    EXPECT_EQ(taskExportEntries(m_out.path()),
              (QStringList{QStringLiteral("Classes.dbf"), QStringLiteral("Classes.prj"), QStringLiteral("Classes.shp"),
                           QStringLiteral("Classes.shx")}));
    const TaskExportLayer ours = taskExportReadLayer(out("Classes.shp"));
    const TaskExportLayer peer = taskExportReadLayer(gpkg);
    ASSERT_FALSE(peer.features.empty());
    EXPECT_EQ(ours.fields, peer.fields);
    ASSERT_EQ(ours.features.size(), peer.features.size());
    for (size_t i = 0; i < ours.features.size(); ++i) {
        EXPECT_EQ(ours.features[i].first, peer.features[i].first);
        EXPECT_NEAR(ours.features[i].second, peer.features[i].second, 1e-6);
    }
    QByteArray summary;
    ASSERT_TRUE(ExportTesting::runDynamicWorldTool(QStringLiteral("ogrinfo"),
                                                   {QStringLiteral("-so"), QStringLiteral("-al"), out("Classes.shp")},
                                                   &summary));
    EXPECT_TRUE(summary.contains("Feature Count: " + QByteArray::number(static_cast<qulonglong>(peer.features.size()))))
        << summary.constData();
    EXPECT_TRUE(summary.contains("32632")) << summary.constData();
    EXPECT_TRUE(summary.contains("class_id: Integer")) << summary.constData();

    // A second export to the same path, and a new .shp beside an existing .dbf. The files
    // carry the driver's lower-case suffixes, so here the existing sidecars refuse it.
    EXPECT_EQ(exportAs(id, "shapefile", out("Classes.SHP")), "error: Shapefile sidecar destination exists.");
    EXPECT_EQ(exportAs(id, "shapefile", out("Classes.shp")), "error: Export destination exists.");
    QTemporaryDir other;
    taskExportWrite(other.filePath(QStringLiteral("land.dbf")), "host table");
    EXPECT_EQ(exportAs(id, "shapefile", other.filePath(QStringLiteral("land.shp"))),
              "error: Shapefile sidecar destination exists.");
    EXPECT_EQ(taskExportEntries(other.path()), QStringList{QStringLiteral("land.dbf")});
    EXPECT_EQ(taskExportRead(other.filePath(QStringLiteral("land.dbf"))), QByteArray("host table"));
}

TEST_F(TaskExport, FileAppearingBeforeTheCommitIsKept)
{
    const std::uint64_t id = completedTask();
    // Another writer creates the destination between the checks and the commit.
    TaskTestSeam::setExportCommitHook([](const QString& destination) {
        QFile file(destination);
        if (file.open(QIODevice::WriteOnly))
            file.write("planted");
    });
    EXPECT_EQ(exportAs(id, "geotiff", out("race.tif")), "error: Export destination exists.");
    EXPECT_EQ(taskExportRead(out("race.tif")), QByteArray("planted"));
    EXPECT_EQ(taskExportEntries(m_out.path()), QStringList{QStringLiteral("race.tif")});

    // A sidecar appearing late: files already moved are taken back, the planted one stays.
    TaskTestSeam::setExportCommitHook([](const QString& destination) {
        QFile file(QFileInfo(destination).dir().filePath(QStringLiteral("race.shx")));
        if (file.open(QIODevice::WriteOnly))
            file.write("planted");
    });
    EXPECT_EQ(exportAs(id, "shapefile", out("race.shp")), "error: Cannot commit Shapefile sidecars.");
    EXPECT_EQ(taskExportEntries(m_out.path()), (QStringList{QStringLiteral("race.shx"), QStringLiteral("race.tif")}));
    EXPECT_EQ(taskExportRead(out("race.shx")), QByteArray("planted"));
}

TEST_F(TaskExport, ShortWriteLeavesNothing)
{
    const std::uint64_t id = completedTask();
    ASSERT_GT(QFileInfo(result(id).value(QStringLiteral("rasterPath")).toString()).size(), 2048);
    const QString destination = out("short.tif");
    const int code = Vantrel::Testing::runUnderFileSizeLimit(
        1024,
        [&] {
            const std::string answer = exportAs(id, "geotiff", destination);
            if (answer.rfind("error: ", 0) == 0)
                throw std::runtime_error(answer.substr(7));
        },
        "GeoTIFF export failed.");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(taskExportEntries(m_out.path()).isEmpty());
}

TEST_F(TaskExport, ReleaseDuringExportLetsItFinish)
{
    const std::uint64_t id = completedTask();
    const QString workspace = QFileInfo(result(id).value(QStringLiteral("rasterPath")).toString()).path();
    std::promise<void> entered;
    std::promise<void> proceed;
    std::shared_future<void> proceeding = proceed.get_future().share();
    TaskTestSeam::setExportCommitHook([&entered, proceeding](const QString&) {
        entered.set_value();
        proceeding.wait();
    });
    auto exporting = std::async(std::launch::async, [&] { return exportAs(id, "geotiff", out("late.tif")); });
    entered.get_future().wait();
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
    EXPECT_TRUE(QFileInfo::exists(workspace));
    EXPECT_EQ(ExportTesting::taskTestTake(VantrelAI_GetTaskStatusUtf8(id)), "<null>");
    proceed.set_value();
    EXPECT_EQ(exporting.get(), report("geotiff", out("late.tif")));
    EXPECT_FALSE(QFileInfo::exists(workspace));
    EXPECT_TRUE(QFileInfo::exists(out("late.tif")));
}
