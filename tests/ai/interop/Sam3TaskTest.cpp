#include "ai/interop/Sam3Task.h"
#include "ai/interop/TaskTestSeam.h"
#include "ai/interop/VantrelAI.h"
#include "ai/runtime/AiExecutionProvider.h"

#include "support/ai/interop/DynamicWorldTestFixture.h"
#include "support/ai/interop/TaskTestWorkflow.h"
#include "tests/ai/runtime/AiTestErrors.h"
#include "support/ai/vision/AiSamTestPackage.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Sam3Testing = Vantrel::AI::Testing;
using Vantrel::AI::TaskTestSeam;

constexpr int kSam3TaskWidth = 1200;
constexpr int kSam3TaskHeight = 800;

// Two red rectangles on black: the test decoders' masks are where red is high.
bool sam3TaskRed(int x, int y)
{
    return (x >= 200 && x < 400 && y >= 100 && y < 300) || (x >= 800 && x < 950 && y >= 500 && y < 650);
}

// A Byte RGB GeoTIFF from gdal_create (EPSG:32632, 10 m pixels) with the red rectangles.
bool sam3TaskWriteRaster(const QString& path, int width = kSam3TaskWidth, int height = kSam3TaskHeight)
{
    const QStringList arguments{QStringLiteral("-of"),      QStringLiteral("GTiff"),   QStringLiteral("-ot"),
                                QStringLiteral("Byte"),     QStringLiteral("-outsize"), QString::number(width),
                                QString::number(height),    QStringLiteral("-bands"),  QStringLiteral("3"),
                                QStringLiteral("-a_srs"),   QStringLiteral("EPSG:32632"),
                                QStringLiteral("-a_ullr"),  QStringLiteral("500000"),
                                QString::number(5000000 + height * 10), QString::number(500000 + width * 10),
                                QStringLiteral("5000000"),  path};
    if (!Sam3Testing::runDynamicWorldTool(QStringLiteral("gdal_create"), arguments))
        return false;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_Update);
    if (!ds)
        return false;
    bool ok = true;
    std::vector<unsigned char> row(static_cast<size_t>(width));
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x)
            row[static_cast<size_t>(x)] = sam3TaskRed(x, y) ? 255 : 0;
        ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, 0, 0)
             == CE_None;
    }
    GDALClose(ds);
    return ok;
}

QJsonObject sam3TaskReadJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString sam3TaskState(const QJsonObject& status)
{
    return status.value(QStringLiteral("state")).toString();
}

std::string sam3TaskError(const QJsonObject& status)
{
    return status.value(QStringLiteral("error")).toString().toStdString();
}

// Waits up to four minutes: end-to-end runs are slow under the sanitizers and load.
QJsonObject sam3TaskWaitForEnd(std::uint64_t id)
{
    QJsonObject status;
    for (int i = 0; i < 12; ++i) {
        status = Sam3Testing::taskTestWaitForEnd(id);
        const QString state = sam3TaskState(status);
        if (state == QStringLiteral("completed") || state == QStringLiteral("failed")
            || state == QStringLiteral("cancelled"))
            break;
    }
    return status;
}

QJsonObject sam3TaskResult(std::uint64_t id)
{
    const std::string text = Sam3Testing::taskTestTake(VantrelAI_GetTaskResultUtf8(id));
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Waits (10 ms steps, at most 30 s) until the condition holds.
template <typename Condition>
bool sam3TaskEventually(Condition condition)
{
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class Sam3Task : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Sam3Testing::samAssetsArePinned())
            GTEST_SKIP() << "the build pins other SAM3 asset digests";
        ASSERT_TRUE(m_dir.isValid());
        m_raster = m_dir.filePath(QStringLiteral("scene.tif"));
        ASSERT_TRUE(sam3TaskWriteRaster(m_raster));
    }

    void TearDown() override { TaskTestSeam::setTileProgressHook({}); }

    // A text package of the SAM3-like graphs; `vision` picks the vision encoder.
    QString textPackage(const char* name, const char* vision = "sam3_vision_encoder.onnx") const
    {
        Sam3Testing::AiSamTestPackage package(m_dir.filePath(QString::fromLatin1(name)));
        package.replaceFile(QStringLiteral("vision_encoder.onnx"),
                            Sam3Testing::samReadAll(Sam3Testing::samModelPath(QString::fromLatin1(vision))));
        package.replaceFile(QStringLiteral("decoder.onnx"),
                            Sam3Testing::samReadAll(Sam3Testing::samModelPath(QStringLiteral("sam3_segment_decoder.onnx"))));
        package.write();
        return package.root();
    }

    QString trackerPackage(const char* name) const
    {
        Sam3Testing::AiSamTestPackage package(m_dir.filePath(QString::fromLatin1(name)),
                                              Sam3Testing::AiSamTestPackage::Profile::Tracker);
        package.replaceFile(QStringLiteral("tracker_encoder.onnx"),
                            Sam3Testing::samReadAll(Sam3Testing::samModelPath(QStringLiteral("tracker_encoder.onnx"))));
        package.replaceFile(QStringLiteral("tracker_decoder.onnx"),
                            Sam3Testing::samReadAll(Sam3Testing::samModelPath(QStringLiteral("tracker_decoder.onnx"))));
        package.write();
        return package.root();
    }

    QString sharedTextPackage()
    {
        if (m_textPackage.isEmpty())
            m_textPackage = textPackage("text-package");
        return m_textPackage;
    }

    // A text request over a window of two tiles, to keep the slot tests short.
    QJsonObject sam3TaskTwoTiles()
    {
        return textRequest({{QStringLiteral("window"),
                             QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0},
                                         {QStringLiteral("width"), 900}, {QStringLiteral("height"), 500}}}});
    }

    QJsonObject textRequest(const QJsonObject& extra = {})
    {
        QJsonObject request{{QStringLiteral("task"), QStringLiteral("sam3-text")},
                            {QStringLiteral("rasterPath"), m_raster},
                            {QStringLiteral("modelPackagePath"), sharedTextPackage()},
                            {QStringLiteral("text"), QStringLiteral("red roof")}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            request.insert(it.key(), it.value());
        return request;
    }

    static std::uint64_t start(const QJsonObject& request)
    {
        return VantrelAI_StartTaskUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact).constData());
    }

    // Starts, waits for the end and releases; the last status.
    static QJsonObject runToEnd(const QJsonObject& request)
    {
        const std::uint64_t id = start(request);
        if (id == 0)
            return QJsonObject{{QStringLiteral("state"), QStringLiteral("refused")},
                               {QStringLiteral("error"), QString::fromStdString(Sam3Testing::taskTestLastError())}};
        const QJsonObject status = sam3TaskWaitForEnd(id);
        VantrelAI_ReleaseTask(id);
        return status;
    }

    QTemporaryDir m_dir;
    QString m_raster;
    QString m_textPackage;
};

// The result document's keys, from the task's table.
const QStringList kSam3TaskResultKeys{
    QStringLiteral("elapsedMilliseconds"), QStringLiteral("foregroundPixels"),   QStringLiteral("geoTransform"),
    QStringLiteral("height"),              QStringLiteral("instances"),          QStringLiteral("manifestPath"),
    QStringLiteral("mergedObservations"),  QStringLiteral("observations"),       QStringLiteral("polygons"),
    QStringLiteral("projectionWkt"),       QStringLiteral("provenance"),         QStringLiteral("provider"),
    QStringLiteral("rasterPath"),          QStringLiteral("resultState"),        QStringLiteral("reviewRequired"),
    QStringLiteral("schemaVersion"),       QStringLiteral("sourceRasterPath"),   QStringLiteral("task"),
    QStringLiteral("tiles"),               QStringLiteral("vectorPath"),         QStringLiteral("width")};

// The result agrees with the product: its manifest, ogrinfo on the GeoPackage and gdalinfo
// on the raster.
void sam3TaskExpectProduct(const QJsonObject& document, const QString& kind, int width, int height)
{
    EXPECT_EQ(document.keys(), kSam3TaskResultKeys);
    EXPECT_EQ(document.value(QStringLiteral("schemaVersion")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(document.value(QStringLiteral("task")).toString(), kind);
    EXPECT_EQ(document.value(QStringLiteral("width")).toInt(), width);
    EXPECT_EQ(document.value(QStringLiteral("height")).toInt(), height);
    EXPECT_EQ(document.value(QStringLiteral("provider")).toString(), QStringLiteral("CPU"));
    EXPECT_EQ(document.value(QStringLiteral("reviewRequired")), QJsonValue(true));
    EXPECT_EQ(document.value(QStringLiteral("resultState")).toString(), QStringLiteral("draft"));

    const QString manifestPath = document.value(QStringLiteral("manifestPath")).toString();
    const QJsonObject manifest = sam3TaskReadJson(manifestPath);
    ASSERT_FALSE(manifest.isEmpty()) << manifestPath.toStdString();
    EXPECT_EQ(QFileInfo(manifestPath).dir().dirName(), QStringLiteral("result"));
    EXPECT_EQ(document.value(QStringLiteral("projectionWkt")), manifest.value(QStringLiteral("projection_wkt")));
    EXPECT_EQ(document.value(QStringLiteral("geoTransform")), manifest.value(QStringLiteral("geo_transform")));
    EXPECT_EQ(document.value(QStringLiteral("provenance")), manifest.value(QStringLiteral("provenance")));
    const QJsonObject provenance = document.value(QStringLiteral("provenance")).toObject();
    EXPECT_EQ(provenance.value(QStringLiteral("task")).toString(), kind);
    EXPECT_EQ(provenance.value(QStringLiteral("review_required")), QJsonValue(true));
    EXPECT_EQ(document.value(QStringLiteral("instances")).toInteger(),
              manifest.value(QStringLiteral("instances")).toInteger());

    QByteArray ogrinfo;
    const QString vectorPath = document.value(QStringLiteral("vectorPath")).toString();
    ASSERT_TRUE(Sam3Testing::runDynamicWorldTool(QStringLiteral("ogrinfo"),
                                                 {QStringLiteral("-al"), QStringLiteral("-so"), vectorPath}, &ogrinfo));
    const qint64 polygons = document.value(QStringLiteral("polygons")).toInteger();
    EXPECT_TRUE(ogrinfo.contains("Feature Count: " + QByteArray::number(polygons))) << ogrinfo.toStdString();
    EXPECT_EQ(polygons, document.value(QStringLiteral("instances")).toInteger());

    QByteArray gdalinfo;
    ASSERT_TRUE(Sam3Testing::runDynamicWorldTool(
        QStringLiteral("gdalinfo"), {QStringLiteral("-json"), document.value(QStringLiteral("rasterPath")).toString()},
        &gdalinfo));
    const QJsonObject info = QJsonDocument::fromJson(gdalinfo).object();
    EXPECT_EQ(info.value(QStringLiteral("size")).toArray(), (QJsonArray{width, height}));
    EXPECT_EQ(info.value(QStringLiteral("geoTransform")), manifest.value(QStringLiteral("geo_transform")));
}

TEST_F(Sam3Task, TextTaskPublishesADraftProductOfTheWholeRaster)
{
    std::vector<int> tiles;
    std::atomic<bool> recording{true};
    TaskTestSeam::setTileProgressHook([&](int completed) {
        if (recording.load())
            tiles.push_back(completed);
    });
    const std::uint64_t id = start(textRequest({{QStringLiteral("intraOpThreads"), 2}}));
    ASSERT_NE(id, 0u) << Sam3Testing::taskTestLastError();
    const QJsonObject status = sam3TaskWaitForEnd(id);
    recording = false;
    ASSERT_EQ(sam3TaskState(status), QStringLiteral("completed")) << sam3TaskError(status);
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 100);
    // 1200 x 800 in 512-pixel tiles with 96 overlap: three columns, two rows.
    EXPECT_EQ(status.value(QStringLiteral("totalTiles")).toInt(), 6);
    EXPECT_EQ(tiles, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

    const QJsonObject document = sam3TaskResult(id);
    sam3TaskExpectProduct(document, QStringLiteral("sam3-text"), kSam3TaskWidth, kSam3TaskHeight);
    EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 6);
    EXPECT_EQ(document.value(QStringLiteral("sourceRasterPath")).toString(), m_raster);
    EXPECT_GT(document.value(QStringLiteral("instances")).toInteger(), 0);
    EXPECT_GT(document.value(QStringLiteral("foregroundPixels")).toInteger(), 0);
    // 150 of the decoder's 200 queries pass the threshold in each tile; at most 200 are kept.
    EXPECT_EQ(document.value(QStringLiteral("observations")).toInteger(), 6 * 150);
    const QJsonObject inference =
        document.value(QStringLiteral("provenance")).toObject().value(QStringLiteral("inference")).toObject();
    EXPECT_EQ(inference.value(QStringLiteral("tile_width")).toInt(), 512);
    EXPECT_EQ(inference.value(QStringLiteral("tile_height")).toInt(), 512);
    EXPECT_EQ(inference.value(QStringLiteral("overlap_x")).toInt(), 96);
    EXPECT_EQ(inference.value(QStringLiteral("overlap_y")).toInt(), 96);
    EXPECT_EQ(inference.value(QStringLiteral("maximum_instances_per_tile")).toInt(), 200);
    EXPECT_EQ(inference.value(QStringLiteral("score_threshold")).toDouble(), 0.5);

    // The product goes with the task.
    const QString product = QFileInfo(document.value(QStringLiteral("manifestPath")).toString()).absolutePath();
    EXPECT_TRUE(QFileInfo::exists(product));
    ASSERT_EQ(VantrelAI_ReleaseTask(id), 1);
    EXPECT_FALSE(QFileInfo::exists(product));
}

TEST_F(Sam3Task, TrackerTaskPublishesTheSelectedObjectOfAWindow)
{
    QJsonObject request{{QStringLiteral("task"), QStringLiteral("sam3-tracker")},
                        {QStringLiteral("rasterPath"), m_raster},
                        {QStringLiteral("modelPackagePath"), trackerPackage("tracker-package")},
                        {QStringLiteral("coordinateSpace"), QStringLiteral("pixel")},
                        {QStringLiteral("points"), QJsonArray{QJsonObject{{QStringLiteral("x"), 250},
                                                                          {QStringLiteral("y"), 150}},
                                                              QJsonObject{{QStringLiteral("x"), 185},
                                                                          {QStringLiteral("y"), 160},
                                                                          {QStringLiteral("positive"), false}}}},
                        {QStringLiteral("box"), QJsonArray{200, 120, 270, 165}},
                        {QStringLiteral("window"), QJsonObject{{QStringLiteral("x"), 180},
                                                               {QStringLiteral("y"), 120},
                                                               {QStringLiteral("width"), 100},
                                                               {QStringLiteral("height"), 50}}}};
    const std::uint64_t id = start(request);
    ASSERT_NE(id, 0u) << Sam3Testing::taskTestLastError();
    const QJsonObject status = sam3TaskWaitForEnd(id);
    ASSERT_EQ(sam3TaskState(status), QStringLiteral("completed")) << sam3TaskError(status);
    const QJsonObject document = sam3TaskResult(id);
    sam3TaskExpectProduct(document, QStringLiteral("sam3-tracker"), 100, 50);
    EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 1);
    EXPECT_EQ(document.value(QStringLiteral("instances")).toInteger(), 1);
    EXPECT_EQ(document.value(QStringLiteral("polygons")).toInteger(), 1);
    EXPECT_GT(document.value(QStringLiteral("foregroundPixels")).toInteger(), 0);
    // The window's part of the red rectangle at most: columns 200..279 of rows 120..169.
    EXPECT_LE(document.value(QStringLiteral("foregroundPixels")).toInteger(), 80 * 50);

    // The prompt reached the session as given: a positive and a negative point and the box,
    // in pixels.
    const QJsonObject prompt =
        document.value(QStringLiteral("provenance")).toObject().value(QStringLiteral("prompt")).toObject();
    EXPECT_EQ(prompt.value(QStringLiteral("points")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("x"), 250}, {QStringLiteral("y"), 150},
                                      {QStringLiteral("positive"), true}},
                          QJsonObject{{QStringLiteral("x"), 185}, {QStringLiteral("y"), 160},
                                      {QStringLiteral("positive"), false}}}));
    EXPECT_EQ(prompt.value(QStringLiteral("box")).toArray(), (QJsonArray{200, 120, 270, 165}));
    EXPECT_EQ(prompt.value(QStringLiteral("source_crs_coordinates")), QJsonValue(false));
    const QJsonObject manifest = sam3TaskReadJson(document.value(QStringLiteral("manifestPath")).toString());
    EXPECT_EQ(manifest.value(QStringLiteral("source_window")).toObject(),
              (QJsonObject{{QStringLiteral("x"), 180}, {QStringLiteral("y"), 120}, {QStringLiteral("width"), 100},
                           {QStringLiteral("height"), 50}}));
    VantrelAI_ReleaseTask(id);
}

TEST_F(Sam3Task, TextTaskOfAWindowGivesTheWindowSize)
{
    const QJsonObject window{{QStringLiteral("x"), 150}, {QStringLiteral("y"), 80}, {QStringLiteral("width"), 100},
                             {QStringLiteral("height"), 50}};
    const std::uint64_t id = start(textRequest({{QStringLiteral("window"), window},
                                                {QStringLiteral("bands"), QJsonArray{1, 2, 3}},
                                                {QStringLiteral("minimums"), QJsonArray{0, 0, 0}},
                                                {QStringLiteral("maximums"), QJsonArray{255, 255, 255}}}));
    ASSERT_NE(id, 0u) << Sam3Testing::taskTestLastError();
    const QJsonObject status = sam3TaskWaitForEnd(id);
    ASSERT_EQ(sam3TaskState(status), QStringLiteral("completed")) << sam3TaskError(status);
    const QJsonObject document = sam3TaskResult(id);
    sam3TaskExpectProduct(document, QStringLiteral("sam3-text"), 100, 50);
    EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 1);
    const QJsonObject inference =
        document.value(QStringLiteral("provenance")).toObject().value(QStringLiteral("inference")).toObject();
    EXPECT_EQ(inference.value(QStringLiteral("bands")).toArray(), (QJsonArray{1, 2, 3}));
    EXPECT_EQ(inference.value(QStringLiteral("maximums")).toArray(), (QJsonArray{255, 255, 255}));
    VantrelAI_ReleaseTask(id);
}

TEST_F(Sam3Task, RequestsTheWorkflowRefusesFailWithTheirMessage)
{
    const QString text = QFileInfo(m_dir.filePath(QStringLiteral("not-a-raster.txt"))).absoluteFilePath();
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a raster\n");
    }
    const QString empty = m_dir.filePath(QStringLiteral("no-manifest"));
    ASSERT_TRUE(QDir().mkpath(empty));
    Sam3Testing::AiSamTestPackage huge(m_dir.filePath(QStringLiteral("huge")));
    huge.writeRaw(QByteArray(1048577, ' '));
    Sam3Testing::AiSamTestPackage otherModel(m_dir.filePath(QStringLiteral("other-model")));
    otherModel.manifest.insert(QStringLiteral("model"), QStringLiteral("facebook/sam2"));
    otherModel.write();
    Sam3Testing::AiSamTestPackage unparsed(m_dir.filePath(QStringLiteral("unparsed")));
    unparsed.writeRaw("{\"model\": \"facebook/sam3\", \"id\": \"sam3-text-fp32\"");
    const QString tracker = trackerPackage("tracker-for-text");
    // A VRT of one pixel more than the budget; a window cannot lift it.
    const QString large = m_dir.filePath(QStringLiteral("large.vrt"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<VRTDataset rasterXSize=\"4097\" rasterYSize=\"4096\">"
                                  "<VRTRasterBand dataType=\"Byte\" band=\"1\"/>"
                                  "<VRTRasterBand dataType=\"Byte\" band=\"2\"/>"
                                  "<VRTRasterBand dataType=\"Byte\" band=\"3\"/></VRTDataset>")
                       .toUtf8());
    }

    const auto window = [](const QJsonValue& x, const QJsonValue& y, const QJsonValue& w, const QJsonValue& h) {
        return QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("width"), w},
                           {QStringLiteral("height"), h}};
    };
    struct Case
    {
        const char* name;
        QJsonObject extra;
        const char* error;
    };
    const std::vector<Case> cases{
        {"window 10.5", {{QStringLiteral("window"), window(0, 0, 10.5, 4)}}, "SAM3 window fields must be integers."},
        {"window x missing",
         {{QStringLiteral("window"), QJsonObject{{QStringLiteral("y"), 0}, {QStringLiteral("width"), 4},
                                                 {QStringLiteral("height"), 4}}}},
         "SAM3 window fields must be integers."},
        {"window beyond 32 bits", {{QStringLiteral("window"), window(0, 0, 4294967296.0, 4)}},
         "SAM3 window fields must be integers."},
        {"window array", {{QStringLiteral("window"), QJsonArray{0, 0, 4, 4}}}, "SAM3 window must be a pixel window object."},
        {"window past the right edge", {{QStringLiteral("window"), window(1101, 0, 100, 50)}},
         "SAM3 window lies outside the raster."},
        {"window past the bottom edge", {{QStringLiteral("window"), window(0, 751, 100, 50)}},
         "SAM3 window lies outside the raster."},
        {"window negative x", {{QStringLiteral("window"), window(-1, 0, 100, 50)}}, "SAM3 window lies outside the raster."},
        {"window of zero width", {{QStringLiteral("window"), window(0, 0, 0, 50)}}, "SAM3 window lies outside the raster."},
        {"window wrapping 32 bits", {{QStringLiteral("window"), window(2147483647, 0, 2147483647, 50)}},
         "SAM3 window lies outside the raster."},
        {"two bands", {{QStringLiteral("bands"), QJsonArray{1, 2}}}, "SAM3 requires three RGB band indices."},
        {"bands object", {{QStringLiteral("bands"), QJsonObject{}}}, "SAM3 requires three RGB band indices."},
        {"band 4 of 3", {{QStringLiteral("bands"), QJsonArray{1, 2, 4}}}, "Invalid SAM3 RGB band index."},
        {"band 0", {{QStringLiteral("bands"), QJsonArray{0, 2, 3}}}, "Invalid SAM3 RGB band index."},
        {"band 1.5", {{QStringLiteral("bands"), QJsonArray{1.5, 2, 3}}}, "Invalid SAM3 RGB band index."},
        {"band text", {{QStringLiteral("bands"), QJsonArray{QStringLiteral("1"), 2, 3}}}, "Invalid SAM3 RGB band index."},
        {"minimums alone", {{QStringLiteral("minimums"), QJsonArray{0, 0, 0}}},
         "SAM3 display ranges require three minimums and maximums."},
        {"two maximums",
         {{QStringLiteral("minimums"), QJsonArray{0, 0, 0}}, {QStringLiteral("maximums"), QJsonArray{1, 1}}},
         "SAM3 display ranges require three minimums and maximums."},
        {"maximum equal to minimum",
         {{QStringLiteral("minimums"), QJsonArray{0, 5, 0}}, {QStringLiteral("maximums"), QJsonArray{1, 5, 1}}},
         "Invalid SAM3 RGB display range."},
        {"range text",
         {{QStringLiteral("minimums"), QJsonArray{0, 0, QStringLiteral("0")}},
          {QStringLiteral("maximums"), QJsonArray{1, 1, 1}}},
         "Invalid SAM3 RGB display range."},
        {"provider", {{QStringLiteral("provider"), QStringLiteral("directml")}}, "Unsupported task provider."},
        {"source not a raster", {{QStringLiteral("rasterPath"), text}}, "Cannot open SAM3 source raster."},
        {"source above the pixel budget",
         {{QStringLiteral("rasterPath"), large}, {QStringLiteral("window"), window(0, 0, 64, 64)}},
         "SAM3 source exceeds the 16-million-pixel task budget."},
        {"no bundle manifest", {{QStringLiteral("modelPackagePath"), empty}}, "Cannot open SAM3 bundle manifest."},
        {"bundle manifest above 1 MiB", {{QStringLiteral("modelPackagePath"), huge.root()}},
         "Cannot open SAM3 bundle manifest."},
        {"another model", {{QStringLiteral("modelPackagePath"), otherModel.manifestPath()}},
         "SAM3 bundle profile does not match the requested task."},
        {"unparsable manifest", {{QStringLiteral("modelPackagePath"), unparsed.root()}},
         "SAM3 bundle profile does not match the requested task."},
        {"tracker package for a text task", {{QStringLiteral("modelPackagePath"), tracker}},
         "SAM3 bundle profile does not match the requested task."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject status = runToEnd(textRequest(c.extra));
        EXPECT_EQ(sam3TaskState(status), QStringLiteral("failed"));
        EXPECT_EQ(sam3TaskError(status), c.error);
    }

    // A text package for a tracker task is refused the same way.
    const QJsonObject status = runToEnd(QJsonObject{
        {QStringLiteral("task"), QStringLiteral("sam3-tracker")},
        {QStringLiteral("rasterPath"), m_raster},
        {QStringLiteral("modelPackagePath"), sharedTextPackage()},
        {QStringLiteral("points"), QJsonArray{QJsonObject{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 1}}}}});
    EXPECT_EQ(sam3TaskError(status), "SAM3 bundle profile does not match the requested task.");
}

TEST_F(Sam3Task, RasterOptionsFollowTheRequest)
{
    const Vantrel::AI::AiSamRasterOptions defaults = Vantrel::AI::sam3TaskRasterOptions({}, 1200, 800, 3);
    EXPECT_FALSE(defaults.window.has_value());
    EXPECT_TRUE(defaults.bands.isEmpty());
    EXPECT_TRUE(defaults.minimums.isEmpty());
    EXPECT_EQ(defaults.invalidPixelFill, 127);
    EXPECT_EQ(defaults.minimumValidFraction, 0.0);

    const QJsonObject request{
        {QStringLiteral("bands"), QJsonArray{4, 1, 2}},
        {QStringLiteral("minimums"), QJsonArray{-1.5, 0, 10}},
        {QStringLiteral("maximums"), QJsonArray{1.5, 3000, 11}},
        {QStringLiteral("window"), QJsonObject{{QStringLiteral("x"), 1100}, {QStringLiteral("y"), 750},
                                               {QStringLiteral("width"), 100}, {QStringLiteral("height"), 50}}}};
    const Vantrel::AI::AiSamRasterOptions options = Vantrel::AI::sam3TaskRasterOptions(request, 1200, 800, 4);
    EXPECT_EQ(options.bands, (QList<int>{4, 1, 2}));
    EXPECT_EQ(options.minimums, (QList<double>{-1.5, 0, 10}));
    EXPECT_EQ(options.maximums, (QList<double>{1.5, 3000, 11}));
    ASSERT_TRUE(options.window.has_value());
    EXPECT_EQ(options.window->column, 0);
    EXPECT_EQ(options.window->row, 0);
    EXPECT_EQ(options.window->x, 1100);
    EXPECT_EQ(options.window->y, 750);
    EXPECT_EQ(options.window->width, 100);
    EXPECT_EQ(options.window->height, 50);
}

TEST_F(Sam3Task, SessionsGetEightIntraOpThreadsUnlessTheRequestNamesACount)
{
    using Vantrel::AI::AiExecutionProvider;
    using Vantrel::AI::sam3TaskSessionOptions;
    const Vantrel::AI::AiSessionOptions defaults = sam3TaskSessionOptions(textRequest());
    EXPECT_EQ(defaults.intraOpThreads, 8);
    EXPECT_EQ(defaults.interOpThreads, 1);
    EXPECT_EQ(defaults.provider, AiExecutionProvider::CPU);
    EXPECT_TRUE(defaults.enableMemoryPattern);
    EXPECT_EQ(defaults.memoryBudgetBytes, 0);
    EXPECT_EQ(sam3TaskSessionOptions(textRequest({{QStringLiteral("intraOpThreads"), 3}})).intraOpThreads, 3);
    EXPECT_EQ(sam3TaskSessionOptions(textRequest({{QStringLiteral("provider"), QStringLiteral("CUDA")}})).provider,
              AiExecutionProvider::CUDA);
    EXPECT_EQ(Sam3Testing::errorOf([&] {
                  sam3TaskSessionOptions(textRequest({{QStringLiteral("provider"), QStringLiteral("tpu")}}));
              }),
              "Unsupported task provider.");
}

// The first task is held inside its first tile by the tile hook until `go` is raised.
struct Sam3TaskGate
{
    std::atomic<bool> entered{false};
    std::atomic<bool> go{false};
    std::atomic<bool> passed{false};

    void install()
    {
        TaskTestSeam::setTileProgressHook([this](int) {
            if (passed.load())
                return;
            entered = true;
            sam3TaskEventually([this] { return go.load(); });
            passed = true;
        });
    }
};

TEST_F(Sam3Task, ASecondTaskWaitsForTheSlotAndCanBeCancelledWhileItWaits)
{
    Sam3TaskGate gate;
    gate.install();
    const std::uint64_t first = start(sam3TaskTwoTiles());
    ASSERT_NE(first, 0u) << Sam3Testing::taskTestLastError();
    ASSERT_TRUE(sam3TaskEventually([&] { return gate.entered.load(); }));

    const std::uint64_t waiting = start(textRequest());
    ASSERT_NE(waiting, 0u);
    ASSERT_TRUE(sam3TaskEventually([&] {
        return Sam3Testing::taskTestStatus(waiting).value(QStringLiteral("message")).toString()
               == QStringLiteral("Waiting for the active SAM3 task");
    }));
    QJsonObject status = Sam3Testing::taskTestStatus(waiting);
    EXPECT_EQ(sam3TaskState(status), QStringLiteral("running"));
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 0);
    ASSERT_EQ(VantrelAI_CancelTask(waiting), 1);
    status = sam3TaskWaitForEnd(waiting);
    EXPECT_EQ(sam3TaskState(status), QStringLiteral("cancelled"));
    EXPECT_EQ(sam3TaskError(status), "AI task cancelled.");
    EXPECT_FALSE(gate.passed.load());

    // A third one waits too, then gets the slot once the first ends.
    const std::uint64_t third = start(textRequest({{QStringLiteral("window"),
                                                    QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0},
                                                                {QStringLiteral("width"), 64},
                                                                {QStringLiteral("height"), 64}}}}));
    ASSERT_NE(third, 0u);
    ASSERT_TRUE(sam3TaskEventually([&] {
        return Sam3Testing::taskTestStatus(third).value(QStringLiteral("message")).toString()
               == QStringLiteral("Waiting for the active SAM3 task");
    }));
    gate.go = true;
    EXPECT_EQ(sam3TaskState(sam3TaskWaitForEnd(first)), QStringLiteral("completed"));
    status = sam3TaskWaitForEnd(third);
    EXPECT_EQ(sam3TaskState(status), QStringLiteral("completed")) << sam3TaskError(status);
    for (const std::uint64_t id : {first, waiting, third})
        EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(Sam3Task, ReleasingTheRunningTaskStopsItAndFreesTheSlot)
{
    Sam3TaskGate gate;
    gate.install();
    const std::uint64_t running = start(sam3TaskTwoTiles());
    ASSERT_NE(running, 0u) << Sam3Testing::taskTestLastError();
    ASSERT_TRUE(sam3TaskEventually([&] { return gate.entered.load(); }));
    const std::uint64_t next = start(textRequest({{QStringLiteral("window"),
                                                   QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0},
                                                               {QStringLiteral("width"), 64},
                                                               {QStringLiteral("height"), 64}}}}));
    ASSERT_NE(next, 0u);
    ASSERT_TRUE(sam3TaskEventually([&] {
        return Sam3Testing::taskTestStatus(next).value(QStringLiteral("message")).toString()
               == QStringLiteral("Waiting for the active SAM3 task");
    }));

    // The gate opens only while release waits for the worker.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.go = true;
    });
    EXPECT_EQ(VantrelAI_ReleaseTask(running), 1);
    EXPECT_TRUE(gate.passed.load());
    opener.join();
    EXPECT_EQ(Sam3Testing::taskTestTake(VantrelAI_GetTaskStatusUtf8(running)), "<null>");

    const QJsonObject status = sam3TaskWaitForEnd(next);
    EXPECT_EQ(sam3TaskState(status), QStringLiteral("completed")) << sam3TaskError(status);
    EXPECT_EQ(VantrelAI_ReleaseTask(next), 1);
}

TEST_F(Sam3Task, CancellingARunningTaskEndsItCancelledWithoutAProduct)
{
    Sam3TaskGate gate;
    gate.install();
    const QByteArray previousTmp = qgetenv("TMPDIR");
    const QString tmp = m_dir.filePath(QStringLiteral("tmp-cancel"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    qputenv("TMPDIR", tmp.toUtf8());
    const std::uint64_t id = start(sam3TaskTwoTiles());
    const bool entered = sam3TaskEventually([&] { return gate.entered.load(); });
    if (previousTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmp);
    ASSERT_NE(id, 0u) << Sam3Testing::taskTestLastError();
    ASSERT_TRUE(entered);
    EXPECT_EQ(QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    ASSERT_EQ(VantrelAI_CancelTask(id), 1);
    gate.go = true;
    const QJsonObject status = sam3TaskWaitForEnd(id);
    EXPECT_EQ(sam3TaskState(status), QStringLiteral("cancelled"));
    EXPECT_EQ(sam3TaskError(status), "AI task cancelled.");
    EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(Sam3Task, TrackerPointsAreInSourceCoordinatesByDefault)
{
    // The centre of pixel (250, 150) in the raster's EPSG:32632 metres.
    const QJsonObject request{
        {QStringLiteral("task"), QStringLiteral("sam3-tracker")},
        {QStringLiteral("rasterPath"), m_raster},
        {QStringLiteral("modelPackagePath"), trackerPackage("tracker-source")},
        {QStringLiteral("points"), QJsonArray{QJsonObject{{QStringLiteral("x"), 502505.0},
                                                          {QStringLiteral("y"), 5006495.0}}}}};
    const std::uint64_t id = start(request);
    ASSERT_NE(id, 0u) << Sam3Testing::taskTestLastError();
    const QJsonObject status = sam3TaskWaitForEnd(id);
    ASSERT_EQ(sam3TaskState(status), QStringLiteral("completed")) << sam3TaskError(status);
    const QJsonObject document = sam3TaskResult(id);
    sam3TaskExpectProduct(document, QStringLiteral("sam3-tracker"), kSam3TaskWidth, kSam3TaskHeight);
    EXPECT_EQ(document.value(QStringLiteral("polygons")).toInteger(), 1);
    const QJsonObject prompt =
        document.value(QStringLiteral("provenance")).toObject().value(QStringLiteral("prompt")).toObject();
    EXPECT_EQ(prompt.value(QStringLiteral("source_crs_coordinates")), QJsonValue(true));
    EXPECT_FALSE(prompt.contains(QStringLiteral("box")));
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

TEST_F(Sam3Task, DeadlineDuringASlowEncoderFailsAndLeavesNoWorkspace)
{
    const QString package = textPackage("slow-package", "sam3_vision_encoder_slow.onnx");
    // The workspace goes to a private temporary folder, so the test can see it go.
    const QByteArray previousTmp = qgetenv("TMPDIR");
    const QString tmp = m_dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    qputenv("TMPDIR", tmp.toUtf8());
    const std::uint64_t id = start(textRequest({{QStringLiteral("modelPackagePath"), package},
                                                {QStringLiteral("maximumMilliseconds"), 1500},
                                                {QStringLiteral("intraOpThreads"), 1}}));
    if (previousTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmp);
    ASSERT_NE(id, 0u) << Sam3Testing::taskTestLastError();
    const QJsonObject status = sam3TaskWaitForEnd(id);
    EXPECT_EQ(sam3TaskState(status), QStringLiteral("failed"));
    EXPECT_EQ(sam3TaskError(status), "AI task deadline exceeded.");
    // Gone before the failure shows, and before release.
    EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(VantrelAI_ReleaseTask(id), 1);
}

} // namespace
