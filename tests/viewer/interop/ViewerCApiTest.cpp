// The viewer's C functions driven from C++: load callbacks, web layers
// against a loopback server, and the lifetime guarantees a C host relies on.
#include "viewer/interop/VantrelViewer.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "support/LoopbackHttpServer.h"
#include "tests/viewer/interop/HostEventPump.h"
#include "viewer/interop/HostLoadGate.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/widget/GisViewer.h"
#include "formats/web/xyz/XyzTileProvider.h"
#include "core/foundation/logging/Logger.h"
#include "tests/formats/gdal/support/ConsoleCapture.h"
#include "tests/formats/gdal/support/GdalMessageLog.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Vantrel::Viewer;
using Vantrel::Viewer::Tests::pumpHostEventsUntil;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;

namespace {

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

void pump(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        VantrelViewer_ProcessEvents();
        QThread::msleep(1);
    }
}

class ViewerCApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        const QString geoJson = m_folder.filePath(QStringLiteral("polygons.geojson"));
        QFile file(geoJson);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray features;
        for (int i = 0; i < 200; ++i) {
            const QByteArray x = QByteArray::number(i % 20);
            const QByteArray y = QByteArray::number(i / 20);
            features += (i ? "," : "") + QByteArray(R"({"type":"Feature","properties":{"kind":"k)")
                + QByteArray::number(i % 3) + R"(","area":)" + QByteArray::number(i)
                + R"(},"geometry":{"type":"Polygon","coordinates":[[[)" + x + "," + y + "],[" + x + ".5," + y
                + "],[" + x + ".5," + y + ".5],[" + x + "," + y + "]]]}}";
        }
        file.write(R"({"type":"FeatureCollection","features":[)" + features + "]}");
        file.close();
        m_gpkg = m_folder.filePath(QStringLiteral("Polygons.gpkg"));
        ASSERT_TRUE(runTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GPKG"), m_gpkg, geoJson,
                                                         QStringLiteral("-nln"), QStringLiteral("Polygons"),
                                                         QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")}));
    }

    QTemporaryDir m_folder;
    QString m_gpkg;
};

struct LoadCalls {
    std::atomic<int> progress{0};
    std::atomic<int> messages{0};
    std::atomic<int> cancels{0};
    std::atomic<int> states{0};
    bool cancelAnswer = false;
};

void onProgress(int percent, const wchar_t* message, void* userData)
{
    auto* calls = static_cast<LoadCalls*>(userData);
    if (percent < 0) {
        EXPECT_NE(message, nullptr);
        ++calls->messages;
    } else {
        EXPECT_EQ(message, nullptr);
        EXPECT_LE(percent, 100);
        ++calls->progress;
    }
}

bool onCancel(void* userData)
{
    auto* calls = static_cast<LoadCalls*>(userData);
    ++calls->cancels;
    return calls->cancelAnswer;
}

void onState(int state, void* userData)
{
    EXPECT_GE(state, 0);
    EXPECT_LE(state, 6);
    ++static_cast<LoadCalls*>(userData)->states;
}

} // namespace

TEST_F(ViewerCApi, CreateAppliesTheSizeRule)
{
    void* handle = VantrelViewer_Create(0, -5);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(static_cast<GisViewer*>(handle)->size(), QSize(1, 1));
    VantrelViewer_Resize(handle, 40, 0);
    EXPECT_EQ(static_cast<GisViewer*>(handle)->size(), QSize(40, 1));
    EXPECT_NE(VantrelViewer_GetNativeHandle(handle), 0u);
    VantrelViewer_Destroy(handle);
}

// Handles are looked up, never trusted: a foreign or destroyed handle and a
// call from another thread are refused, and a destroy from a finalizer thread
// is carried out on the viewer's own thread.
TEST_F(ViewerCApi, DeadForeignAndOtherThreadHandlesAreRefused)
{
    void* handle = VantrelViewer_Create(40, 30);
    ASSERT_NE(VantrelViewer_GetNativeHandle(handle), 0u);
    int notAViewer = 7;
    EXPECT_EQ(VantrelViewer_GetNativeHandle(&notAViewer), 0u);
    VantrelViewer_Resize(&notAViewer, 10, 10);
    VantrelViewer_Destroy(&notAViewer);
    EXPECT_EQ(notAViewer, 7);

    std::atomic<uint64_t> fromThread{1};
    std::thread([&] {
        fromThread = VantrelViewer_GetNativeHandle(handle);
        VantrelViewer_Resize(handle, 99, 99);
    }).join();
    EXPECT_EQ(fromThread.load(), 0u);
    EXPECT_EQ(static_cast<GisViewer*>(handle)->size(), QSize(40, 30));

    QPointer<GisViewer> watch(static_cast<GisViewer*>(handle));
    std::thread([&] { VantrelViewer_Destroy(handle); }).join();
    EXPECT_TRUE(pumpHostEventsUntil([&] { return watch.isNull(); }));
    EXPECT_EQ(VantrelViewer_GetNativeHandle(handle), 0u);
    VantrelViewer_Resize(handle, 10, 10);
    VantrelViewer_Destroy(handle);
}

TEST_F(ViewerCApi, CallbacksAreFedByTheLoadAndCancelRefusesIt)
{
    void* viewer = VantrelViewer_Create(200, 150);
    LoadCalls calls;
    const std::wstring path = wide(m_gpkg);
    EXPECT_TRUE(VantrelViewer_AddLayerFileWithCallbacks(viewer, path.c_str(), L"{\"spatialIndexType\":3}",
                                                        onProgress, onCancel, onState, &calls));
    EXPECT_GT(calls.progress.load() + calls.messages.load(), 0);
    EXPECT_GT(calls.cancels.load(), 0);
    EXPECT_EQ(static_cast<GisViewer*>(viewer)->layerCount(), 1);

    LoadCalls refusing;
    refusing.cancelAnswer = true;
    EXPECT_FALSE(VantrelViewer_AddLayerFileWithCallbacks(viewer, path.c_str(), nullptr, nullptr, onCancel, nullptr,
                                                         &refusing));
    EXPECT_EQ(static_cast<GisViewer*>(viewer)->layerCount(), 1);
    VantrelViewer_Destroy(viewer);
}

TEST_F(ViewerCApi, LayerInfoCountsTheFeaturesOfAGeoPackageAsTheCountCallDoes)
{
    void* viewer = VantrelViewer_Create(200, 150);
    const std::wstring path = wide(m_gpkg);
    ASSERT_TRUE(VantrelViewer_AddLayerFile(viewer, path.c_str()));
    std::vector<wchar_t> buffer(8192);
    ASSERT_GT(VantrelViewer_GetLayerInfoJson(viewer, 0, buffer.data(), static_cast<int>(buffer.size())), 0);
    const QJsonObject info = QJsonDocument::fromJson(QString::fromWCharArray(buffer.data()).toUtf8()).object();
    ASSERT_TRUE(info.value(QStringLiteral("isValid")).toBool());
    EXPECT_EQ(VantrelViewer_GetLayerFeatureCount(viewer, 0), 200);
    EXPECT_EQ(info.value(QStringLiteral("featureCount")).toInt(-1), VantrelViewer_GetLayerFeatureCount(viewer, 0));
    VantrelViewer_Destroy(viewer);
}

// A GeoPackage whose one layer is a view over a table: another program gives
// every tenth row a NULL or a text key while the map has it open. Counts of
// the whole layer and of a window then say that the source changed, as for
// keys moved past 2^31.
TEST_F(ViewerCApi, AViewWhoseKeysTurnNullOrTextSaysTheSourceChanged)
{
    for (const char* key : {"NULL", "'k' || fid"}) {
        SCOPED_TRACE(key);
        const QString gpkg = m_folder.filePath(QStringLiteral("view%1.gpkg").arg(QString::fromUtf8(key).size()));
        ASSERT_TRUE(Vantrel::Formats::Tests::writePointGeoPackage(gpkg, 1000));
        ASSERT_TRUE(Vantrel::Formats::Tests::addPointFeatureTable(
            gpkg, QStringLiteral("v"),
            {QStringLiteral("CREATE VIEW v AS SELECT fid, geom, id FROM points"),
             QStringLiteral("DELETE FROM gpkg_geometry_columns WHERE table_name = 'points'"),
             QStringLiteral("DELETE FROM gpkg_contents WHERE table_name = 'points'")}));
        void* viewer = VantrelViewer_Create(200, 150);
        ASSERT_TRUE(VantrelViewer_AddLayerFile(viewer, wide(gpkg).c_str()));
        const auto readError = [viewer] {
            std::vector<wchar_t> text(8192);
            EXPECT_GT(VantrelViewer_GetLayerInfoJson(viewer, 0, text.data(), static_cast<int>(text.size())), 0);
            return QJsonDocument::fromJson(QString::fromWCharArray(text.data()).toUtf8())
                .object()
                .value(QStringLiteral("readError"))
                .toString();
        };
        // The whole layer, and rows 2 to 4 of its grid (300 points).
        const double windows[2][4] = {{-1.0, -1.0, 11.0, 11.0}, {-0.05, 0.15, 9.95, 0.45}};
        EXPECT_EQ(VantrelViewer_HitTestFeatureCountInExtent(viewer, -1.0, -1.0, 11.0, 11.0), 1000);
        EXPECT_EQ(VantrelViewer_HitTestFeatureCountInExtent(viewer, -0.05, 0.15, 9.95, 0.45), 300);
        EXPECT_EQ(readError(), QString());
        {
            GDALDatasetUniquePtr writer(GDALDataset::Open(gpkg.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
            ASSERT_TRUE(writer);
            for (const QString& statement :
                 {QStringLiteral("DROP VIEW v"),
                  QStringLiteral("CREATE VIEW v AS SELECT CASE WHEN fid % 10 = 0 THEN %1 ELSE fid END AS fid, geom, "
                                 "id FROM points")
                      .arg(QString::fromUtf8(key))}) {
                CPLErrorReset();
                writer->ExecuteSQL(statement.toUtf8().constData(), nullptr, nullptr);
                ASSERT_EQ(CPLGetLastErrorType(), CE_None) << CPLGetLastErrorMsg();
            }
        }
        // What the map still answers comes from its open; it says the change.
        for (const auto& window : windows) {
            EXPECT_LE(VantrelViewer_HitTestFeatureCountInExtent(viewer, window[0], window[1], window[2], window[3]),
                      window[2] > 10.0 ? 1000 : 300);
            EXPECT_TRUE(readError().contains(QLatin1String("changed"))) << readError().toStdString();
        }
        VantrelViewer_Destroy(viewer);
    }
}

// A damaged file shows what GDAL reads before the damage; the layer info and
// the log say why the rest is missing, in GDAL's words, at every open: no
// index cache kept of the first read hides the damage from the next. Blobs
// cut behind their header, which a window's filter passes over without a
// word, are said by the map's first drawing of the whole layer.
TEST_F(ViewerCApi, LayerInfoAndLogCarryTheReadErrorOfADamagedFile)
{
    const QString gpkg = m_folder.filePath(QStringLiteral("damaged.gpkg"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writePointGeoPackage(gpkg, 1000));
    ASSERT_TRUE(Vantrel::Formats::Tests::damageGeoPackageTable(gpkg, QStringLiteral("points")));
    const QString shp = m_folder.filePath(QStringLiteral("cut.shp"));
    ASSERT_TRUE(FeatureSources::Tests::writePolygonShapefile(shp, 40, 50));
    ASSERT_TRUE(FeatureSources::Tests::cutShapefileMidRecord(shp, 2000, 1000));
    // Every tenth blob cut behind its header: the map meets them as it reads.
    const QString cutBlobs = m_folder.filePath(QStringLiteral("cutblobs.gpkg"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writePointGeoPackage(cutBlobs, 1000));
    ASSERT_EQ(Vantrel::Formats::Tests::cutGeoPackageBlobs(cutBlobs, QStringLiteral("points"), 10), 100);

    const struct {
        const char* name;
        QString path;
        double window[4];
        int readable;
        int opens;
        // -1: not asked. The records cut away are the read error's alone.
        int withoutGeometry;
        // Whether the map's drawing of the whole layer says it first.
        bool drawn;
    } cases[] = {
        {"damaged table", gpkg, {-1.0, -1.0, 11.0, 11.0}, -1, 1, -1, false},
        {"cut shapefile", shp, {499000.0, 4999000.0, 501000.0, 5001000.0}, 1000, 2, 0, false},
        {"cut blobs", cutBlobs, {-1.0, -1.0, 11.0, 11.0}, 900, 2, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FeatureSources::Tests::GdalReadOutcome gdal = FeatureSources::Tests::readWithGdal(c.path);
        ASSERT_FALSE(gdal.firstError.isEmpty());
        const QString previousLog = Vantrel::Core::Common::Logger::logPath();
        const QString log = m_folder.filePath(QStringLiteral("%1.log").arg(QString::fromLatin1(c.name)));
        Vantrel::Core::Common::Logger::setLogPath(log);
        for (int open = 1; open <= c.opens; ++open) {
            SCOPED_TRACE(open);
            void* viewer = VantrelViewer_Create(200, 150);
            ASSERT_TRUE(VantrelViewer_AddLayerFile(viewer, wide(c.path).c_str()));
            const auto layerInfo = [viewer] {
                std::vector<wchar_t> text(8192);
                EXPECT_GT(VantrelViewer_GetLayerInfoJson(viewer, 0, text.data(), static_cast<int>(text.size())), 0);
                return QJsonDocument::fromJson(QString::fromWCharArray(text.data()).toUtf8()).object();
            };
            if (c.drawn) {
                EXPECT_EQ(layerInfo().value(QStringLiteral("readError")).toString(), QString());
                GisViewer* map = Interop::viewerFromHandle(viewer);
                map->resize(200, 150);
                VantrelViewer_FullExtent(viewer);
                QString error;
                EXPECT_FALSE(map->renderToImage(QSize(200, 150), &error).isNull()) << error.toStdString();
                EXPECT_EQ(layerInfo().value(QStringLiteral("readError")).toString(), gdal.firstError);
            }
            const int found =
                VantrelViewer_HitTestFeatureCountInExtent(viewer, c.window[0], c.window[1], c.window[2], c.window[3]);
            if (c.readable >= 0)
                EXPECT_EQ(found, c.readable);
            EXPECT_LT(found, gdal.withGeometry + 1);
            const QJsonObject info = layerInfo();
            EXPECT_EQ(info.value(QStringLiteral("readError")).toString(), gdal.firstError);
            if (c.withoutGeometry >= 0)
                EXPECT_EQ(info.value(QStringLiteral("recordsWithoutGeometry")).toInt(), c.withoutGeometry);
            VantrelViewer_Destroy(viewer);
            EXPECT_TRUE(QDir(m_folder.path()).entryList({QStringLiteral("*.pgidx")}).isEmpty());
        }
        Vantrel::Core::Common::Logger::setLogPath(previousLog);
        QFile written(log);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(written.readAll());
        EXPECT_EQ(lines.count(QStringLiteral("read.failed")), c.opens) << lines.toStdString();
        EXPECT_TRUE(lines.contains(gdal.firstError)) << lines.toStdString();
    }
}

namespace {

// GDAL's own console lines in `text`.
int rawGdalLines(const QString& text)
{
    int count = 0;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        count += line.startsWith(QLatin1String("ERROR ")) || line.startsWith(QLatin1String("Warning ")) ? 1 : 0;
    return count;
}

} // namespace

// GDAL's complaints about a file reach the log, each distinct one once with
// how often it came, and never the console: a GeoJSON GDAL parses at the
// layer's open and again at its source's, and a Shapefile cut while its
// layer is open, read in the part that is gone (which still says why in
// the layer info).
TEST_F(ViewerCApi, GdalMessagesReachTheLogOnceInsteadOfTheConsole)
{
    const QString geoJson = m_folder.filePath(QStringLiteral("bad.geojson"));
    {
        QFile file(geoJson);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":1},"geometry":{"type":"Point","coordinates":[1,1]}},
{"type":"Feature","properties":{"id":2},"geometry":{"type":"Point","coordinates":["a","b"]}},
{"type":"Feature","properties":{"id":3},"geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,1]]]}},
{"type":"Feature","properties":{"id":4},"geometry":{"type":"Point","coordinates":[2,2]}},
{"type":"Feature","properties":{"id":5},"geometry":{"type":"Point","coordinates":[3,3]}}]})");
    }
    // Past 100,000 records the source keeps no geometries in memory, so a
    // window is read from the file.
    const QString shp = m_folder.filePath(QStringLiteral("cut.shp"));
    ASSERT_TRUE(FeatureSources::Tests::writePolygonShapefile(shp, 400, 251));

    const Vantrel::Testing::LogCapture log;
    void* viewer = VantrelViewer_Create(200, 150);
    Vantrel::Formats::Tests::ConsoleCapture geoJsonConsole;
    EXPECT_TRUE(VantrelViewer_AddLayerFile(viewer, wide(geoJson).c_str()));
    const QString geoJsonPrinted = geoJsonConsole.finish();
    VantrelViewer_Destroy(viewer);

    viewer = VantrelViewer_Create(200, 150);
    ASSERT_TRUE(VantrelViewer_AddLayerFile(viewer, wide(shp).c_str()));
    // Cut in the middle of record 50,201 while the layer is open, then about
    // 960 records of the lost half are read.
    ASSERT_TRUE(FeatureSources::Tests::cutShapefileMidRecord(shp, 100400, 50200));
    Vantrel::Formats::Tests::ConsoleCapture shpConsole;
    VantrelViewer_HitTestFeatureCountInExtent(viewer, 500000.0, 5001000.0, 501200.0, 5001060.0);
    const QString shpPrinted = shpConsole.finish();
    std::vector<wchar_t> buffer(8192);
    ASSERT_GT(VantrelViewer_GetLayerInfoJson(viewer, 0, buffer.data(), static_cast<int>(buffer.size())), 0);
    const QJsonObject info = QJsonDocument::fromJson(QString::fromWCharArray(buffer.data()).toUtf8()).object();
    VantrelViewer_Destroy(viewer);

    EXPECT_EQ(rawGdalLines(geoJsonPrinted), 0) << geoJsonPrinted.toStdString();
    EXPECT_EQ(rawGdalLines(shpPrinted), 0) << shpPrinted.toStdString();
    EXPECT_FALSE(info.value(QStringLiteral("readError")).toString().isEmpty());

    // GDAL names the offset of every record it cannot read: those messages
    // differ, and past a bound they are only counted.
    const struct {
        const char* text;
        qsizetype maximumLines;
        int atLeast;
    } expected[] = {
        {"Invalid 'x' coordinate", 1, 2},
        {"Non closed ring detected", 1, 2},
        {"Error in fread()", 32, 1},
    };
    for (const auto& message : expected) {
        SCOPED_TRACE(message.text);
        const QStringList lines = Vantrel::Formats::Tests::gdalMessageLines(log.text(), QString::fromUtf8(message.text));
        ASSERT_GE(lines.size(), 1);
        EXPECT_LE(lines.size(), message.maximumLines) << lines.join(QLatin1Char('\n')).toStdString();
        const qsizetype at = lines[0].indexOf(QLatin1String(";count="));
        ASSERT_GE(at, 0);
        EXPECT_GE(lines[0].mid(at + 7).section(QLatin1Char(';'), 0, 0).toInt(), message.atLeast)
            << lines[0].toStdString();
    }
}

namespace {

QJsonObject layerInfo(void* viewer, int index)
{
    std::vector<wchar_t> buffer(8192);
    if (VantrelViewer_GetLayerInfoJson(viewer, index, buffer.data(), static_cast<int>(buffer.size())) <= 0)
        return {};
    return QJsonDocument::fromJson(QString::fromWCharArray(buffer.data()).toUtf8()).object();
}

} // namespace

// Asking a loaded layer for its count or its information reads no file
// again: GDAL's counts at the load answer. Nothing GDAL says reaches the
// console, there or in a row's attributes, even for a file of 10,000 points
// GDAL cannot read.
TEST_F(ViewerCApi, LayerCountAndInformationPrintNoGdalLine)
{
    const QString five = m_folder.filePath(QStringLiteral("five.geojson"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(five, R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":1},"geometry":{"type":"Point","coordinates":[1,1]}},
{"type":"Feature","properties":{"id":2},"geometry":{"type":"Point"}},
{"type":"Feature","properties":{"id":3},"geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]}},
{"type":"Feature","properties":{"id":4},"geometry":{"type":"Point","coordinates":[4,4]}},
{"type":"Feature","properties":{"id":5},"geometry":{"type":"Point","coordinates":[5,5]}}]})"));
    const QString many = m_folder.filePath(QStringLiteral("many.geojson"));
    QByteArray features;
    for (int i = 0; i < 10000; ++i)
        features += R"({"type":"Feature","properties":{"id":)" + QByteArray::number(i)
            + R"(},"geometry":{"type":"Point"}},)";
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(
        many, R"({"type":"FeatureCollection","features":[)" + features
                  + R"({"type":"Feature","properties":{"id":-1},"geometry":{"type":"Point","coordinates":[1,1]}}]})"));

    const struct {
        const char* name;
        QString path;
        int count;
        int withoutGeometry;
    } cases[] = {{"five", five, 5, 1}, {"many", many, 10001, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vantrel::Testing::LogCapture log;
        void* viewer = VantrelViewer_Create(200, 150);
        Vantrel::Formats::Tests::ConsoleCapture console;
        EXPECT_TRUE(VantrelViewer_AddLayerFile(viewer, wide(c.path).c_str()));
        const int count = VantrelViewer_GetLayerFeatureCount(viewer, 0);
        const QJsonObject info = layerInfo(viewer, 0);
        std::vector<wchar_t> all(8192);
        EXPECT_GT(VantrelViewer_GetLayersInfoJson(viewer, all.data(), static_cast<int>(all.size())), 0);
        EXPECT_GT(VantrelViewer_GetLayerFeatureAttributesJson(viewer, 0, 0, all.data(), static_cast<int>(all.size())),
                  0);
        const QString printed = console.finish();
        VantrelViewer_Destroy(viewer);

        EXPECT_EQ(rawGdalLines(printed), 0) << printed.toStdString();
        EXPECT_FALSE(printed.contains(QStringLiteral("More than 1000 errors"))) << printed.toStdString();
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(info.value(QStringLiteral("featureCount")).toInt(), c.count);
        EXPECT_EQ(info.value(QStringLiteral("recordsWithoutGeometry")).toInt(), c.withoutGeometry);
        EXPECT_FALSE(Vantrel::Formats::Tests::gdalMessageLines(log.text(), QStringLiteral("Invalid Point object"))
                         .isEmpty());
    }
}

// Rows GDAL reads without a usable geometry (a CSV's longitude "abc", a KML
// placemark at "east,north", a line of one vertex, a GeoJSON feature with a
// null geometry, a GeoPackage row whose geometry is NULL or empty) leave the
// rest on the map and are counted in the layer's information, at every open:
// one from the index cache says it too, and a GeoPackage table, which is
// read by FID only, counts them from its R-tree.
TEST_F(ViewerCApi, LayerInfoCountsTheRecordsReadWithoutAUsableGeometry)
{
    const QString csv = m_folder.filePath(QStringLiteral("coordinates.csv"));
    const QString kml = m_folder.filePath(QStringLiteral("placemarks.kml"));
    const QString geoJson = m_folder.filePath(QStringLiteral("nulls.geojson"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeCsvWithUnreadableCoordinates(csv));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeKmlWithoutUsableGeometries(kml));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(geoJson, R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":1},"geometry":{"type":"Point","coordinates":[1,1]}},
{"type":"Feature","properties":{"id":2},"geometry":null},
{"type":"Feature","properties":{"id":3},"geometry":{"type":"Point","coordinates":[3,3]}},
{"type":"Feature","properties":{"id":4},"geometry":null},
{"type":"Feature","properties":{"id":5},"geometry":{"type":"Point","coordinates":[5,5]}}]})"));
    const QString geoPackage = m_folder.filePath(QStringLiteral("empties.gpkg"));
    ASSERT_TRUE(Vantrel::Formats::Tests::createDataset(
        geoPackage, QStringLiteral("GPKG"),
        {{QStringLiteral("nulls"), wkbPoint, 4326, {}, {{QStringLiteral("POINT (1 1)"), {}}, {QString(), {}},
                                                         {QStringLiteral("POINT (3 3)"), {}},
                                                         {QStringLiteral("POINT EMPTY"), {}},
                                                         {QStringLiteral("POINT (5 5)"), {}}}}}));

    const struct {
        const char* name;
        QString path;
        int hits;
        bool cached;
    } cases[] = {{"csv", csv, 3, false},
                 {"kml", kml, 3, false},
                 {"geojson", geoJson, 3, true},
                 {"geopackage", geoPackage, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int open = 1; open <= 2; ++open) {
            SCOPED_TRACE(open);
            void* viewer = VantrelViewer_Create(200, 150);
            ASSERT_TRUE(VantrelViewer_AddLayerFile(viewer, wide(c.path).c_str()));
            EXPECT_EQ(VantrelViewer_HitTestFeatureCountInExtent(viewer, 0.0, 0.0, 6.0, 6.0), c.hits);
            const QJsonObject info = layerInfo(viewer, 0);
            VantrelViewer_Destroy(viewer);
            EXPECT_EQ(info.value(QStringLiteral("featureCount")).toInt(), 5);
            EXPECT_EQ(info.value(QStringLiteral("recordsWithoutGeometry")).toInt(), 2);
            EXPECT_EQ(info.value(QStringLiteral("readError")).toString(), QString());
        }
        const QFileInfo source(c.path);
        EXPECT_EQ(source.dir().exists(source.completeBaseName() + QStringLiteral(".pgidx")), c.cached);
    }
}

// A GeoJSON cut in the middle of a feature does not load, and the reason
// says where GDAL found the text to end, not only that it failed.
TEST_F(ViewerCApi, ACutGeoJsonFailsWithWhereItEnds)
{
    const QString cut = m_folder.filePath(QStringLiteral("cut.geojson"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(cut, R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":1},"geometry":{"type":"Point","coordinates":[1,1]}},
{"type":"Feature","properties":{"id":2},"geometry":{"type":"Point","coordinates":[2,)"));
    void* viewer = VantrelViewer_Create(200, 150);
    Vantrel::Formats::Tests::ConsoleCapture console;
    EXPECT_FALSE(VantrelViewer_AddLayerFile(viewer, wide(cut).c_str()));
    const QString printed = console.finish();
    VantrelViewer_Destroy(viewer);
    EXPECT_EQ(rawGdalLines(printed), 0) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Failed to read GeoJSON data"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("At line 3, character"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Unterminated"))) << printed.toStdString();
}

namespace {
struct DestroyingHost {
    void* viewer = nullptr;
    int calls = 0;
};
void destroyOnFirstEvent(const VantrelViewerEvent*, const wchar_t*, void* userData)
{
    auto* host = static_cast<DestroyingHost*>(userData);
    ++host->calls;
    if (host->calls == 1)
        VantrelViewer_Destroy(host->viewer);
}
} // namespace

TEST_F(ViewerCApi, DestroyFromInsideAnEventCallbackIsDeferred)
{
    DestroyingHost host;
    host.viewer = VantrelViewer_Create(100, 100);
    QPointer<QObject> alive(static_cast<GisViewer*>(host.viewer));
    VantrelViewer_SetEventCallback(host.viewer, destroyOnFirstEvent, &host);
    const std::wstring path = wide(m_gpkg);
    VantrelViewer_AddLayerFile(host.viewer, path.c_str());
    EXPECT_EQ(host.calls, 1);
    // Still there when the call returns: the destroy waits for the event loop.
    EXPECT_FALSE(alive.isNull());
    pumpHostEventsUntil([&alive] { return alive.isNull(); });
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(host.calls, 1);
}

TEST_F(ViewerCApi, HostCallbacksStopWhenTheLayerLeaves)
{
    void* handle = VantrelViewer_Create(300, 300);
    auto* viewer = static_cast<GisViewer*>(handle);
    auto* calls = new LoadCalls();
    const std::wstring path = wide(m_gpkg);
    ASSERT_TRUE(VantrelViewer_AddLayerFileWithCallbacks(handle, path.c_str(), nullptr, onProgress, onCancel, onState,
                                                        calls));
    // Removed while a render reads the layer's feature source.
    bool busy = false;
    QObject::connect(viewer, &GisViewer::busyChanged, viewer, [&busy](bool on) { busy = busy || on; });
    viewer->requestAsyncRender();
    pumpHostEventsUntil([&busy] { return busy; });
    EXPECT_TRUE(busy);
    ASSERT_TRUE(viewer->removeLayer(0));
    delete calls; // a host frees its userData once the layer is gone
    viewer->fullExtent();
    viewer->requestAsyncRender();
    pump(100);
    VantrelViewer_Destroy(handle);
}

TEST_F(ViewerCApi, ExternalLayerMayBeFreedRightAfterRemoval)
{
    void* handle = VantrelViewer_Create(300, 300);
    auto* viewer = static_cast<GisViewer*>(handle);
    for (int round = 0; round < 3; ++round) {
        auto layer = std::make_unique<GisLayerVector>();
        layer->setName(QStringLiteral("External"));
        for (int i = 0; i < 500; ++i) {
            const double x = i % 25;
            const double y = i / 25;
            auto square = std::make_unique<GisShapePolygon>();
            square->parts().append(
                {GisShapePoint(x, y), GisShapePoint(x + 0.8, y), GisShapePoint(x + 0.8, y + 0.8), GisShapePoint(x, y)});
            layer->addShape(std::move(square));
        }
        ASSERT_TRUE(VantrelViewer_AddExternalLayer(handle, layer.get()));
        viewer->requestAsyncRender();
        pump(round);
        EXPECT_TRUE(VantrelViewer_RemoveExternalLayer(handle, layer.get()));
        EXPECT_FALSE(VantrelViewer_RemoveExternalLayer(handle, layer.get()));
        layer.reset();
        pump(20);
    }
    VantrelViewer_Destroy(handle);
}

TEST_F(ViewerCApi, LayerNamesReachTheHostOnlyWhileListed)
{
    void* handle = VantrelViewer_Create(10, 10);
    auto* viewer = static_cast<GisViewer*>(handle);
    struct Seen {
        int index = 99;
        bool text = true;
    } seen;
    VantrelViewer_SetEventCallback(
        handle,
        [](const VantrelViewerEvent* event, const wchar_t* text, void* userData) {
            auto* s = static_cast<Seen*>(userData);
            s->index = event->intValue;
            s->text = text != nullptr;
        },
        &seen);
    GisLayerVector stray;
    stray.setName(QStringLiteral("Stray"));
    emit viewer->layerAdded(&stray);
    EXPECT_EQ(seen.index, -1);
    EXPECT_FALSE(seen.text);
    emit viewer->layerRemoving(&stray);
    EXPECT_EQ(seen.index, -1);
    EXPECT_FALSE(seen.text);
    VantrelViewer_Destroy(handle);
}

TEST_F(ViewerCApi, WfsLayerUsesTheDefaultsAndWebLayersEnterOnTop)
{
    QByteArray lastRequest;
    LoopbackHttpServer server([&lastRequest](const QByteArray&, const QByteArray& request, QTcpSocket& socket) {
        lastRequest = request;
        LoopbackHttpServer::reply(
            socket, 200,
            R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"n":1},)"
            R"("geometry":{"type":"Point","coordinates":[5,6]}},{"type":"Feature","properties":{"n":2},)"
            R"("geometry":{"type":"Point","coordinates":[7,8]}}]})",
            "Content-Type: application/json\r\n");
        return true;
    });
    void* handle = VantrelViewer_Create(100, 100);
    auto* viewer = static_cast<GisViewer*>(handle);
    const std::wstring url = wide(server.url(QStringLiteral("/wfs")).toString());
    EXPECT_EQ(VantrelViewer_AddWfsLayer(handle, L"  ", url.c_str(), L" roads ", L"", nullptr, L" ", 10), 0);
    ASSERT_EQ(viewer->layerCount(), 1);
    EXPECT_EQ(viewer->mapLayerAt(0)->name(), QStringLiteral("WFS Layer"));
    EXPECT_TRUE(lastRequest.contains("1.1.0")) << lastRequest.constData();
    EXPECT_TRUE(lastRequest.contains("EPSG:4326") || lastRequest.contains("EPSG%3A4326")) << lastRequest.constData();
    EXPECT_TRUE(lastRequest.contains("application/json") || lastRequest.contains("application%2Fjson"))
        << lastRequest.constData();

    const std::wstring tiles = wide(server.url(QStringLiteral("/{z}/{x}/{y}.png")).toString());
    EXPECT_EQ(VantrelViewer_AddXyzLayer(handle, L" ", tiles.c_str(), 0, 19, 256, nullptr, false, nullptr), 0);
    ASSERT_EQ(viewer->layerCount(), 2);
    EXPECT_EQ(viewer->mapLayerAt(0)->name(), QStringLiteral("XYZ Layer"));
    EXPECT_EQ(VantrelViewer_AddWmsLayer(handle, nullptr, url.c_str(), L"roads", L"  ", L"", L"", L"", true, 0, 19,
                                        256, nullptr, false, nullptr),
              0);
    EXPECT_EQ(viewer->mapLayerAt(0)->name(), QStringLiteral("WMS Layer"));
    VantrelViewer_Destroy(handle);
    Vantrel::Formats::Raster::Xyz::XyzTileProvider::waitForTileDownloads();
}

namespace {
struct GateHost {
    std::atomic<int> calls{0};
    std::atomic<bool> inCall{false};
    std::atomic<bool> callDone{false};
};
bool slowCancel(void* userData)
{
    auto* host = static_cast<GateHost*>(userData);
    ++host->calls;
    host->inCall = true;
    QThread::msleep(100);
    host->callDone = true;
    return false;
}
void countProgress(int, const wchar_t*, void* userData)
{
    ++static_cast<GateHost*>(userData)->calls;
}
void countState(int, void* userData)
{
    ++static_cast<GateHost*>(userData)->calls;
}
} // namespace

TEST_F(ViewerCApi, LoadGateClosesWithTheLayerAndWaitsForACallInFlight)
{
    using Vantrel::Viewer::Interop::HostLoadGate;
    void* handle = VantrelViewer_Create(50, 50);
    auto* viewer = static_cast<GisViewer*>(handle);
    GateHost host;
    auto gate = std::make_shared<HostLoadGate>(countProgress, slowCancel, countState, &host);
    GisLayerVector layer;
    layer.setName(QStringLiteral("Gated"));
    auto square = std::make_unique<GisShapePolygon>();
    square->parts().append({GisShapePoint(0, 0), GisShapePoint(1, 0), GisShapePoint(1, 1), GisShapePoint(0, 0)});
    layer.addShape(std::move(square));
    ASSERT_TRUE(VantrelViewer_AddExternalLayer(handle, &layer));
    Vantrel::Viewer::Interop::attachLoadGate(viewer, &layer, gate);

    // A reader thread is inside the host's cancel query when the layer goes.
    std::thread reader([&gate] { gate->cancelRequested(); });
    while (!host.inCall)
        QThread::msleep(1);
    ASSERT_TRUE(VantrelViewer_RemoveExternalLayer(handle, &layer));
    EXPECT_TRUE(host.callDone); // closing waited for the call in flight
    reader.join();

    const int before = host.calls.load();
    gate->progress(50);
    gate->message(QStringLiteral("late"));
    gate->indexState(4);
    EXPECT_TRUE(gate->cancelRequested());
    EXPECT_EQ(host.calls.load(), before);
    VantrelViewer_Destroy(handle);
}

// Regions as boundary files often hold them: a country with an enclave's
// hole and the enclave as a part of its own, and two parts that share an
// edge. A click in the enclave and one on the shared edge hit the feature,
// from a GeoPackage and from a Shapefile alike.
TEST_F(ViewerCApi, ClicksInAnEnclaveAndOnASharedEdgeHitTheRegion)
{
    const QString geoJson = m_folder.filePath(QStringLiteral("regions.geojson"));
    QFile file(geoJson);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"FeatureCollection","features":[)"
               R"({"type":"Feature","properties":{"name":"country"},"geometry":{"type":"MultiPolygon","coordinates":[)"
               R"([[[0,0],[10,0],[10,10],[0,10],[0,0]],[[3,3],[7,3],[7,7],[3,7],[3,3]]],)"
               R"([[[3,3],[7,3],[7,7],[3,7],[3,3]]]]}},)"
               R"({"type":"Feature","properties":{"name":"pair"},"geometry":{"type":"MultiPolygon","coordinates":[)"
               R"([[[20,0],[25,0],[25,5],[20,5],[20,0]]],[[[25,0],[30,0],[30,5],[25,5],[25,0]]]]}}]})");
    file.close();
    for (const char* driver : {"GPKG", "ESRI Shapefile"}) {
        SCOPED_TRACE(driver);
        const QString path = m_folder.filePath(QString::fromLatin1(driver).startsWith(QLatin1Char('G'))
                                                   ? QStringLiteral("regions.gpkg")
                                                   : QStringLiteral("regions.shp"));
        ASSERT_TRUE(runTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QString::fromLatin1(driver), path, geoJson,
                                                         QStringLiteral("-nln"), QStringLiteral("regions")}));
        void* viewer = VantrelViewer_Create(200, 150);
        ASSERT_TRUE(VantrelViewer_AddLayerFile(viewer, wide(path).c_str()));
        const auto hitNames = [viewer](double x, double y) {
            std::vector<wchar_t> text(16384);
            EXPECT_GT(VantrelViewer_HitTestFeaturesJson(viewer, x, y, 1e-6, text.data(), static_cast<int>(text.size())),
                      0);
            QStringList names;
            for (const QJsonValue& hit : QJsonDocument::fromJson(QString::fromWCharArray(text.data()).toUtf8()).array())
                names.append(hit.toObject().value(QStringLiteral("attributes")).toObject().value(QStringLiteral("name")).toString());
            return names;
        };
        EXPECT_EQ(hitNames(5, 5), QStringList{QStringLiteral("country")});
        EXPECT_EQ(hitNames(1, 1), QStringList{QStringLiteral("country")});
        EXPECT_EQ(hitNames(25, 2.5), QStringList{QStringLiteral("pair")});
        EXPECT_EQ(hitNames(22, 4), QStringList{QStringLiteral("pair")});
        EXPECT_TRUE(hitNames(15, 5).isEmpty());
        VantrelViewer_Destroy(viewer);
    }
}
