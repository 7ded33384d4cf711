#include "viewer3d/city/CityGeodesyWorker.h"
#include "viewer3d/city/CityJsonCoordinates.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityModelFile.h"
#include "viewer3d/models/PlacedModel.h"

#include "CityGmlFileFixtures.h"
#include "tests/support/ProcessGone.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Vantrel3D;

namespace {

// The test worker's documented fake conversion.
Vec3d expectedOf(double easting, double northing, double normalHeight)
{
    const double north = northing - 5262000.0;
    const double latitude = 47.5 + north / 111200.0;
    const double pi = std::acos(-1.0);
    const double longitude = 9.0 + (easting - 500000.0) / (111200.0 * std::cos(latitude * pi / 180.0));
    return {longitude, latitude, normalHeight + 47.0 + north * 1e-5};
}

using Vantrel::Testing::processGone;

class CityGeodesyWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders.isValid());
        QDir(folders.path()).mkpath("site-packages");
        QDir(folders.path()).mkpath("model");
        QDir(folders.path()).mkpath("outside");
        QFile keep(folders.filePath("outside/keep.txt"));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("keep");
        keep.close();
        workerScript = QString::fromLocal8Bit(qgetenv("VANTREL_TEST_SOURCE_DIR"))
            + "/tests/viewer3d/city/geodesy-worker/fake_geodesy_worker.py";
        ASSERT_TRUE(QFileInfo::exists(workerScript)) << workerScript.toStdString();
        writeRuntime(runtime());
        qputenv("VANTREL_TEST_GEODESY_LOG", logPath().toLocal8Bit());
        qputenv("VANTREL_TEST_GEODESY_OUTSIDE", folders.filePath("outside").toLocal8Bit());
        setMode("good");
    }

    void TearDown() override
    {
        QFile::remove(runtimePath());
        qunsetenv("VANTREL_TEST_GEODESY_MODE");
    }

    static QString runtimePath() { return QCoreApplication::applicationDirPath() + "/geodesy-runtime.json"; }
    QString logPath() const { return folders.filePath("run.json"); }

    QJsonObject runtime() const
    {
        return QJsonObject{{"python", "/usr/bin/python3"}, {"worker", workerScript},
            {"sitePackages", folders.filePath("site-packages")}, {"modelDir", folders.filePath("model")}};
    }

    static void writeRuntime(const QByteArray& bytes)
    {
        QFile file(runtimePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static void writeRuntime(const QJsonObject& object) { writeRuntime(QJsonDocument(object).toJson()); }

    static void setMode(const char* mode) { qputenv("VANTREL_TEST_GEODESY_MODE", mode); }

    QJsonObject runLog() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void clearLog() const { QFile::remove(logPath()); }

    QTemporaryDir folders;
    QString workerScript;
};

std::vector<Vec3d> samplePoints()
{
    return {Vec3d{500000.0, 5262000.0, 100.0}, Vec3d{513000.5, 5405000.25, 310.75}, Vec3d{480000.0, 5300000.0, 0.0}};
}

std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST_F(CityGeodesyWorker, GoodRunUsesTheContractAndLeavesNoWorkspace)
{
    const std::vector<Vec3d> points = samplePoints();
    const std::vector<Vec3d> result = cityGmlUtm32Height(points, false, {});
    ASSERT_EQ(result.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3d expected = expectedOf(points[i].x, points[i].y, points[i].z);
        EXPECT_NEAR(result[i].x, expected.x, 1e-12);
        EXPECT_NEAR(result[i].y, expected.y, 1e-12);
        EXPECT_NEAR(result[i].z, expected.z, 1e-9);
    }
    const QJsonObject log = runLog();
    const QString cwd = log.value("cwd").toString();
    ASSERT_FALSE(cwd.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cwd)) << "workspace removed";
    const QJsonArray argv = log.value("argv").toArray();
    const QStringList expectedArgs{workerScript, "--input", cwd + "/input.json", "--output", cwd + "/output.json",
        "--site-packages", folders.filePath("site-packages"), "--model-dir", folders.filePath("model")};
    ASSERT_EQ(argv.size(), expectedArgs.size());
    for (qsizetype i = 0; i < argv.size(); ++i)
        EXPECT_EQ(QFileInfo(argv.at(i).toString()).absoluteFilePath(), QFileInfo(expectedArgs.at(i)).absoluteFilePath())
            << i;
    EXPECT_EQ(log.value("input").toString().toStdString(),
        "{\"points\":[{\"easting\":500000,\"normalHeight\":100,\"northing\":5262000},"
        "{\"easting\":513000.5,\"normalHeight\":310.75,\"northing\":5405000.25},"
        "{\"easting\":480000,\"normalHeight\":0,\"northing\":5300000}],\"sourceCrs\":\"EPSG:25832+5783\"}")
        << "compact, keys in alphabetical order";
}

TEST_F(CityGeodesyWorker, SwappedAxesPutYIntoEasting)
{
    const std::vector<Vec3d> result = cityGmlUtm32Height({Vec3d{5405000.0, 513000.0, 12.0}}, true, {});
    const QJsonObject request = QJsonDocument::fromJson(runLog().value("input").toString().toUtf8()).object();
    const QJsonObject point = request.value("points").toArray().at(0).toObject();
    EXPECT_EQ(point.value("easting").toDouble(), 513000.0);
    EXPECT_EQ(point.value("northing").toDouble(), 5405000.0);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NEAR(result[0].y, expectedOf(513000.0, 5405000.0, 12.0).y, 1e-12);
}

TEST_F(CityGeodesyWorker, FailingWorkersAreRefusedAndCleanedUp)
{
    const char* failed = "Offline height conversion failed: check source coordinates, GCG2011 coverage and runtime "
                         "resources";
    const char* size = "Invalid height conversion output size";
    const struct {
        const char* mode;
        const char* message;
    } rows[] = {
        {"crash", failed},
        {"exit3", failed},
        {"wrongcrs", "Unexpected height converter CRS"},
        {"short", "Height conversion point count mismatch"},
        {"lon1202", "Height converter returned out-of-range coordinates"},
        {"mismatch", "Height conversion direction mismatch"},
        {"badpoint", "Invalid height conversion point"},
        {"badordinate", "Invalid height conversion ordinate"},
        {"garbage", "Invalid height conversion JSON"},
        {"fifo", size},
        {"devzero", size},
        {"big", size},
        {"outside", size},
        {"linkfolder", "no error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        setMode(row.mode);
        clearLog();
        EXPECT_EQ(messageOf([] { cityGmlUtm32Height(samplePoints(), false, {}); }), row.message);
        const QString cwd = runLog().value("cwd").toString();
        ASSERT_FALSE(cwd.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(cwd)) << "workspace removed";
    }
    EXPECT_TRUE(QFileInfo::exists(folders.filePath("outside/keep.txt"))) << "links are not followed on removal";
    EXPECT_TRUE(QFileInfo::exists(folders.filePath("outside/output.json")));
}

TEST_F(CityGeodesyWorker, PointLimitsAndInputChecks)
{
    const std::vector<Vec3d> many(10000, Vec3d{500000.0, 5262000.0, 1.0});
    EXPECT_EQ(cityGmlUtm32Height(many, false, {}).size(), 10000u);

    QFile::remove(runtimePath());
    const char* range = "Offline height conversion supports 1 to 10000 vertices";
    EXPECT_EQ(messageOf([] { cityGmlUtm32Height(std::vector<Vec3d>(10001), false, {}); }), range);
    EXPECT_EQ(messageOf([] { cityGmlUtm32Height({}, false, {}); }), range);
    writeRuntime(runtime());
    EXPECT_EQ(messageOf([] { cityGmlUtm32Height({Vec3d{1.0, INFINITY, 0.0}}, false, {}); }),
        "Non-finite compound CRS coordinate");
}

TEST_F(CityGeodesyWorker, RuntimeConfiguration)
{
    EXPECT_EQ(readGeodesyRuntime(), runtime());
    const char* notConfigured = "Offline height conversion is not configured (geodesy-runtime.json)";
    const char* missing = "Missing offline geodesy runtime resource";
    QByteArray padded = QJsonDocument(runtime()).toJson(QJsonDocument::Compact);
    padded.append(QByteArray(16384 - padded.size(), ' '));
    writeRuntime(padded);
    EXPECT_EQ(readGeodesyRuntime(), runtime()) << "16384 bytes are read";
    padded.append(' ');
    writeRuntime(padded);
    EXPECT_EQ(messageOf([] { readGeodesyRuntime(); }), notConfigured);

    QJsonObject relative = runtime();
    relative.insert("modelDir", "model");
    QJsonObject absent = runtime();
    absent.insert("sitePackages", folders.filePath("nothing-here"));
    QJsonObject numeric = runtime();
    numeric.insert("python", 3);
    QJsonObject withoutWorker = runtime();
    withoutWorker.remove("worker");
    const struct {
        QByteArray bytes;
        const char* message;
    } rows[] = {
        {"[1, 2]", "Invalid geodesy runtime configuration"},
        {"{broken", "Invalid geodesy runtime configuration"},
        {QJsonDocument(relative).toJson(), missing},
        {QJsonDocument(absent).toJson(), missing},
        {QJsonDocument(numeric).toJson(), missing},
        {QJsonDocument(withoutWorker).toJson(), missing},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes.constData());
        writeRuntime(row.bytes);
        EXPECT_EQ(messageOf([] { readGeodesyRuntime(); }), row.message);
        EXPECT_EQ(messageOf([] { cityGmlUtm32Height(samplePoints(), false, {}); }), row.message);
    }
    QFile::remove(runtimePath());
    EXPECT_EQ(messageOf([] { readGeodesyRuntime(); }), notConfigured);
    writeRuntime(runtime());
    EXPECT_EQ(cityGmlUtm32Height(samplePoints(), false, {}).size(), 3u) << "a repaired file takes effect at once";
}

TEST_F(CityGeodesyWorker, CancelKillsTheWorkerAndItsChildren)
{
    setMode("hang");
    int calls = 0;
    const auto cancel = [&] {
        // Stop once the worker has logged (and forked) and a few polls ran.
        if (QFileInfo::exists(logPath()) && ++calls > 5)
            throw std::logic_error("cancelled by test");
    };
    clearLog();
    EXPECT_THROW(cityGmlUtm32Height(samplePoints(), false, cancel), std::logic_error);
    const QJsonObject log = runLog();
    ASSERT_TRUE(log.contains("child"));
    EXPECT_TRUE(processGone(log.value("pid").toInteger()));
    EXPECT_TRUE(processGone(log.value("child").toInteger()));
    EXPECT_FALSE(QFileInfo::exists(log.value("cwd").toString()));
}

TEST_F(CityGeodesyWorker, HangingWorkerTimesOutAndLeavesNoProcess)
{
    setMode("hang");
    clearLog();
    EXPECT_EQ(messageOf([] { cityGmlUtm32Height(samplePoints(), false, {}); }), "Offline height conversion timed out");
    const QJsonObject log = runLog();
    ASSERT_TRUE(log.contains("child"));
    EXPECT_TRUE(processGone(log.value("pid").toInteger()));
    EXPECT_TRUE(processGone(log.value("child").toInteger()));
    EXPECT_FALSE(QFileInfo::exists(log.value("cwd").toString()));
}

TEST_F(CityGeodesyWorker, CompoundSourcesBecomeSceneCoordinates)
{
    const std::vector<Vec3d> source{Vec3d{5405000.25, 513000.5, 310.75}, Vec3d{5300000.0, 480000.0, 0.0}};
    CityJsonDocument document;
    document.json = QJsonObject{{"type", "CityJSON"},
        {"metadata", QJsonObject{{"referenceSystem", "https://www.opengis.net/def/crs/EPSG/0/25832"},
                         {"cityGmlVerticalEpsg", 5783}}}};
    document.vertices = source;
    CityJsonCoordinateOptions options;
    options.axisOrder = 2;
    options.etrs89VisualApproximation = true;
    options.maximumVertices = 2;
    const SceneReference reference(Geodetic{9.1, 48.7, 300.0});
    const CityJsonSceneCoordinates result = cityJsonSceneCoordinates(document, reference, options);
    EXPECT_EQ(result.epsg, 25832);
    EXPECT_EQ(result.note, "DHHN92 to ETRS89 ellipsoidal height via GCG2011; ETRS89 to WGS84 visualization "
                           "approximation; no epoch correction or survey accuracy");
    ASSERT_EQ(result.positions.size(), 2u);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const Vec3d geodetic = expectedOf(source[i].y, source[i].x, source[i].z);
        const Vec3d enu = reference.toEnu(Geodetic{geodetic.x, geodetic.y, geodetic.z});
        EXPECT_NEAR(result.positions[i].x, enu.x, 1e-6);
        EXPECT_NEAR(result.positions[i].y, enu.y, 1e-6);
        EXPECT_NEAR(result.positions[i].z, enu.z, 1e-6);
    }
}

namespace {

// A CityGML house in UTM 32 with DHHN2016 heights goes through the worker
// and is placed with its polygons.
TEST_F(CityGeodesyWorker, CityGmlFileWithCompoundReferenceSystemIsPlaced)
{
    const QString path = folders.filePath("house.gml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(QColor(20, 120, 40));
    ASSERT_TRUE(image.save(folders.filePath("roof.png")));
    file.write(Vantrel3DTest::cityGmlHouse("EPSG:25832+5783", {513000.0, 5405000.0}, {10.0, 8.0}, 300.0));
    file.close();
    const Vec3d corner = expectedOf(513000.0, 5405000.0, 300.0);
    auto reference = std::make_shared<SceneReference>(Geodetic {corner.x, corner.y, corner.z});
    reference->terrainHeight.datum = HeightDatum::Ellipsoidal;
    CityJsonImportSettings settings;
    settings.axes = 1;
    settings.lod = "2";
    settings.sourceCityGml = true;
    settings.etrs89VisualApproximation = true;
    settings.materialTheme = "look";
    const auto model = readPlacedCityJson(path, reference, settings, {});
    ASSERT_TRUE(model && model->cityJson);
    ASSERT_EQ(model->cityJson->faces.size(), 2u);
    EXPECT_EQ(runLog().value("input").toString().count("easting"), 8) << "every corner converted once";
}

} // namespace
