#include "ai/runtime/AiInferenceInterrupted.h"
#include "ai/runtime/AiSession.h"
#include "ai/runtime/AiSha256.h"
#include "ai/vision/AiSamSession.h"
#include "ai/vision/AiSamTrackerSession.h"
#include "ai/vision/SamPreparedRaster.h"
#include "support/ai/vision/AiSamTestPackage.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace Vantrel::AI {
namespace {

using Testing::AiSamTestPackage;
using Testing::errorOf;
using Testing::samModelPath;
using Testing::samReadAll;

constexpr double kTrackerTestOriginX = 500000;
constexpr double kTrackerTestOriginY = 5000000;
constexpr double kTrackerTestPixel = 10;
// high0 + high1 + embedding of one window, in bytes.
constexpr qint64 kTrackerTestEmbeddingBytes = (32LL * 288 * 288 + 64LL * 144 * 144 + 256LL * 72 * 72) * 4;

AiSessionOptions trackerTestCpu()
{
    AiSessionOptions options;
    options.provider = AiExecutionProvider::CPU;
    options.intraOpThreads = 1;
    return options;
}

// Red blobs: the test decoder's selected mask is red above 191 (pixel value above 0.5).
int trackerTestRed(int x, int y)
{
    return static_cast<int>(128 + 127 * std::sin(x / 23.0) * std::cos(y / 17.0));
}

// A north-up Byte RGB GeoTIFF in EPSG:32632 with 10 m pixels, red from trackerTestRed, and an
// alpha band from `alpha` when given.
void trackerTestRaster(const QString& path, int width, int height, const std::function<int(int, int)>& alpha = {},
                       bool georeferenced = true)
{
    GDALAllRegister();
    const int bands = alpha ? 4 : 3;
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), width, height, bands, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    if (georeferenced) {
        double transform[6] = {kTrackerTestOriginX, kTrackerTestPixel, 0, kTrackerTestOriginY, 0, -kTrackerTestPixel};
        GDALSetGeoTransform(ds, transform);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 32632);
        GDALSetSpatialRef(ds, srs);
        OSRDestroySpatialReference(srs);
    }
    const GDALColorInterp tags[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    std::vector<unsigned char> row(std::size_t(width), 0);
    for (int b = 1; b <= bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        GDALSetRasterColorInterpretation(band, tags[b - 1]);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                row[std::size_t(x)] = static_cast<unsigned char>(
                    b == 1 ? trackerTestRed(x, y) : b == 2 ? (x * 5) % 256 : b == 3 ? (y * 3) % 256 : alpha(x, y));
            ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, 0, 0), CE_None);
        }
    }
    GDALClose(ds);
}

// The resampling written out plainly: bilinear at pixel centres in double, decided in float.
std::vector<std::int32_t> trackerTestReferenceMask(const float* logits, int width, int height,
                                                   const QByteArray& validity)
{
    std::vector<std::int32_t> mask(std::size_t(width) * std::size_t(height), 0);
    const auto at = [logits](int gx, int gy) { return double(logits[gy * 288 + gx]); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (validity[qsizetype(i)] == 0)
                continue;
            const double gx = std::min(std::max((x + 0.5) * 288.0 / width - 0.5, 0.0), 287.0);
            const double gy = std::min(std::max((y + 0.5) * 288.0 / height - 0.5, 0.0), 287.0);
            const int x0 = int(gx);
            const int y0 = int(gy);
            const int x1 = std::min(x0 + 1, 287);
            const int y1 = std::min(y0 + 1, 287);
            const double tx = gx - x0;
            const double ty = gy - y0;
            const double top = (1 - tx) * at(x0, y0) + tx * at(x1, y0);
            const double bottom = (1 - tx) * at(x0, y1) + tx * at(x1, y1);
            mask[i] = float((1 - ty) * top + ty * bottom) > 0.0f ? 1 : 0;
        }
    }
    return mask;
}

AiPromptPoint trackerTestPoint(double x, double y, int label = 1)
{
    AiPromptPoint p;
    p.x = x;
    p.y = y;
    p.label = label;
    return p;
}

AiPromptBox trackerTestBox(double minimumX, double minimumY, double maximumX, double maximumY)
{
    AiPromptBox b;
    b.minimumX = minimumX;
    b.minimumY = minimumY;
    b.maximumX = maximumX;
    b.maximumY = maximumY;
    return b;
}

class AiSamTrackerSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_raster = m_dir.path() + "/tracker.tif";
        trackerTestRaster(m_raster, 256, 128);
    }

    AiSamTestPackage fixture(const char* name, const char* encoder = "tracker_encoder.onnx",
                             const char* decoder = "tracker_decoder.onnx") const
    {
        AiSamTestPackage package(m_dir.path() + "/" + name, AiSamTestPackage::Profile::Tracker);
        package.replaceFile("tracker_encoder.onnx", samReadAll(samModelPath(encoder)));
        package.replaceFile("tracker_decoder.onnx", samReadAll(samModelPath(decoder)));
        return package;
    }

    QString package(const char* name, const char* encoder = "tracker_encoder.onnx",
                    const char* decoder = "tracker_decoder.onnx") const
    {
        return fixture(name, encoder, decoder).write();
    }

    // The window at x 100, y 50 of 64 x 32 pixels.
    AiSamTrackerRequest request(const QList<AiPromptPoint>& points, std::optional<AiPromptBox> box = std::nullopt) const
    {
        AiSamTrackerRequest r;
        r.rasterPath = m_raster;
        r.points = points;
        r.box = box;
        r.rasterOptions.window = AiTileWindow{0, 0, 100, 50, 64, 32};
        return r;
    }

    QTemporaryDir m_dir;
    QString m_raster;
};

TEST_F(AiSamTrackerSessionTest, ConstructionChecksLimitsProfileAndContract)
{
    for (const auto& limits : std::vector<std::pair<qint64, qint64>>{{-1, 10}, {0, 0}, {0, 67108865}}) {
        EXPECT_EQ(errorOf([&] {
                      AiSamTrackerSession(m_dir.path() + "/absent.json", trackerTestCpu(), limits.first, limits.second);
                  }),
                  "Invalid tracker cache or raster limit.");
    }
    if (Testing::samAssetsArePinned()) {
        AiSamTestPackage text(m_dir.path() + "/text");
        EXPECT_EQ(errorOf([&] { AiSamTrackerSession(text.write(), trackerTestCpu(), 0, 67108864); }),
                  "Tracker package must pass parity validation first.");
    }
    AiSamTestPackage unvalidated = fixture("unvalidated");
    unvalidated.manifest.insert("status", "candidate");
    EXPECT_EQ(errorOf([&] { AiSamTrackerSession(unvalidated.write(), trackerTestCpu(), 0, 67108864); }),
              "Tracker package must pass parity validation first.");

    // The text profile's encoder has four outputs.
    EXPECT_EQ(errorOf([&] {
                  AiSamTrackerSession(package("count", "sam3_vision_encoder.onnx"), trackerTestCpu(), 0, 67108864);
              }),
              "Tracker tensor count mismatch.");
    EXPECT_EQ(errorOf([&] {
                  AiSamTrackerSession(package("labels", "tracker_encoder.onnx", "tracker_decoder_float_labels.onnx"),
                                      trackerTestCpu(), 0, 67108864);
              }),
              "Tracker tensor name/type mismatch.");
    EXPECT_EQ(errorOf([&] {
                  AiSamTrackerSession(package("layout", "tracker_encoder_1024.onnx"), trackerTestCpu(), 0, 67108864);
              }),
              "Tracker encoder RGB layout mismatch.");
    EXPECT_EQ(errorOf([&] { AiSamTrackerSession(package("good"), trackerTestCpu(), 0, 1); }), "no error");

    // Both graphs get the forced settings; the encoder 6 GiB and the decoder 1 GiB by default.
    AiSessionOptions caller;
    caller.provider = AiExecutionProvider::CUDA;
    caller.allowTf32 = true;
    caller.intraOpThreads = 3;
    for (const std::int64_t arena : {6442450944LL, 1073741824LL}) {
        const AiSessionOptions forced = samForcedSessionOptions(caller, arena);
        EXPECT_EQ(forced.memoryBudgetBytes, arena);
        EXPECT_FALSE(forced.allowTf32);
        EXPECT_TRUE(forced.arenaExtendSameAsRequested);
        EXPECT_TRUE(forced.shrinkArenaAfterRun);
        EXPECT_EQ(forced.intraOpThreads, 3);
        EXPECT_EQ(forced.provider, AiExecutionProvider::CUDA);
    }
    caller.memoryBudgetBytes = 5;
    EXPECT_EQ(samForcedSessionOptions(caller, 6442450944LL).memoryBudgetBytes, 5);
}

TEST_F(AiSamTrackerSessionTest, SelectsTheFirstBestMaskAndFillsTheRaster)
{
    const AiSamTestPackage built = fixture("select");
    AiSamTrackerSession session(built.write(), trackerTestCpu(), 0, 67108864);
    const AiSamTrackerResult r = session.segment(request({trackerTestPoint(120, 60)}));
    // Qualities [0.2, 0.9, 0.9]: the tie keeps index 1.
    ASSERT_EQ(r.maskQualities.size(), 3);
    EXPECT_DOUBLE_EQ(r.maskQualities.at(0), double(0.2f));
    EXPECT_DOUBLE_EQ(r.maskQualities.at(1), double(0.9f));
    EXPECT_EQ(r.selectedMask, 1);
    EXPECT_DOUBLE_EQ(r.objectScore, 0.25);
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 32);
    EXPECT_EQ(r.bandCount, 1);
    EXPECT_EQ(r.dataType, AiTensorDataType::Int32);
    EXPECT_EQ(r.data.size(), 64 * 32 * 4);
    EXPECT_EQ(r.processedTiles, 1);
    EXPECT_EQ(r.provider, AiExecutionProvider::CPU);
    EXPECT_EQ(r.window.x, 100);
    EXPECT_EQ(r.window.y, 50);
    EXPECT_EQ(r.validityMask, QByteArray(64 * 32, '\1'));
    EXPECT_GT(r.hostBufferBytes, 67108864);
    EXPECT_EQ(r.geoTransform, (QList<double>{kTrackerTestOriginX + 1000, 10, 0, kTrackerTestOriginY - 500, 0, -10}));
    EXPECT_TRUE(r.projectionWkt.contains("32632"));
    EXPECT_GE(r.elapsedMilliseconds, 0);
    EXPECT_FALSE(r.embeddingCacheHit);
    EXPECT_EQ(r.embeddingCacheKey.size(), 64);

    const AiInferenceExecutionProvenance& p = r.provenance;
    EXPECT_EQ(p.executionId.size(), 36);
    EXPECT_FALSE(QUuid::fromString(p.executionId).isNull());
    EXPECT_TRUE(QDateTime::fromString(p.recordedAtUtc, Qt::ISODateWithMs).isValid());
    EXPECT_TRUE(p.recordedAtUtc.endsWith('Z'));
    EXPECT_EQ(p.modelId, "sam3-tracker-fp32");
    EXPECT_EQ(p.modelVersion, "0123456789abcdef0123456789abcdef01234567");
    EXPECT_TRUE(p.modelRevision.isEmpty());
    EXPECT_EQ(p.modelSha256, AiSha256::ofBytes(QJsonDocument(built.manifest).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(p.sourcePath, QFileInfo(m_raster).absoluteFilePath());
    EXPECT_EQ(p.crs, r.projectionWkt);
    EXPECT_EQ(p.outputMode, 1);
    EXPECT_EQ(p.outputWidth, 64);
    EXPECT_EQ(p.outputHeight, 32);
    EXPECT_EQ(p.outputBandCount, 1);
    EXPECT_EQ(p.outputDataType, AiTensorDataType::Int32);
    EXPECT_EQ(p.elapsedMilliseconds, r.elapsedMilliseconds);

    // The session moves with its graphs and cache.
    AiSamTrackerSession moved(std::move(session));
    EXPECT_EQ(moved.segment(request({trackerTestPoint(120, 60)})).data, r.data);
}

TEST_F(AiSamTrackerSessionTest, PromptChecksComeInOrder)
{
    AiSamTrackerSession session(package("prompts"), trackerTestCpu(), 0, 67108864);
    const auto error = [&session](const AiSamTrackerRequest& r) { return errorOf([&] { session.segment(r); }); };
    AiSamTrackerRequest budget = request({});
    budget.rasterPath = " ";
    budget.executionOptions.deadlineMilliseconds = -1;
    EXPECT_EQ(error(budget), "Invalid SAM3 execution budget.");
    AiSamTrackerRequest blank = request({});
    blank.rasterPath = " \t";
    EXPECT_EQ(error(blank), "Tracker raster path is required.");
    EXPECT_EQ(error(request({})), "At least one foreground point or box is required.");

    QList<AiPromptPoint> many;
    for (int i = 0; i < 64; ++i)
        many.append(trackerTestPoint(100 + i, 50 + i % 32, i % 2));
    EXPECT_EQ(error(request(many)), "no error");
    EXPECT_EQ(error(request(many + QList<AiPromptPoint>{trackerTestPoint(110, 60)})),
              "Tracker accepts at most 64 prompt tokens.");
    EXPECT_EQ(error(request(many.first(63), trackerTestBox(100, 50, 110, 60))),
              "Tracker accepts at most 64 prompt tokens.");
    EXPECT_EQ(error(request(many.first(62), trackerTestBox(100, 50, 110, 60))), "no error");

    EXPECT_EQ(error(request({trackerTestPoint(110, 60, 0), trackerTestPoint(120, 60, 0)})),
              "Negative-only tracker prompts are ambiguous.");
    EXPECT_EQ(error(request({trackerTestPoint(110, 60, 0)}, trackerTestBox(100, 50, 120, 70))), "no error");

    AiSamTrackerRequest cancelled = request({trackerTestPoint(110, 60)});
    cancelled.cancellationRequested = [] { return true; };
    EXPECT_EQ(error(cancelled), "AI inference cancelled.");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(error(request({trackerTestPoint(nan, 60)})), "Prompt coordinates must be finite.");
    EXPECT_EQ(error(request({trackerTestPoint(110, 60)}, trackerTestBox(100, 50, inf, 60))),
              "Prompt coordinates must be finite.");
    EXPECT_EQ(error(request({trackerTestPoint(99.9, 60)})), "Point is outside the raster.");
    EXPECT_EQ(error(request({trackerTestPoint(110, 82)})), "Point is outside the raster.");
    EXPECT_EQ(error(request({trackerTestPoint(164, 60)})), "Point is outside the raster.");

    // Boxes: reversed corners are taken apart; empty or outside boxes are refused; the far
    // edge is inside.
    EXPECT_EQ(error(request({}, trackerTestBox(110, 50, 110, 60))), "Box is empty or outside the raster.");
    EXPECT_EQ(error(request({}, trackerTestBox(100, 55, 120, 55))), "Box is empty or outside the raster.");
    EXPECT_EQ(error(request({}, trackerTestBox(99, 50, 120, 60))), "Box is empty or outside the raster.");
    EXPECT_EQ(error(request({}, trackerTestBox(100, 50, 164.5, 60))), "Box is empty or outside the raster.");
    EXPECT_EQ(error(request({}, trackerTestBox(100, 50, 164, 82))), "no error");
    EXPECT_EQ(error(request({}, trackerTestBox(164, 82, 100, 50))), "no error");

    AiSamTrackerRequest missing = request({trackerTestPoint(110, 60)});
    missing.rasterPath = m_dir.path() + "/absent.tif";
    EXPECT_EQ(error(missing), "Cannot open SAM3 raster.");
}

TEST_F(AiSamTrackerSessionTest, PromptsBecomeModelCoordinatesAndLabels)
{
    // The probe decoder answers [sum x, sum y, sum of labels] and the token count.
    AiSamTrackerSession session(package("probe", "tracker_encoder.onnx", "tracker_decoder_probe.onnx"),
                                trackerTestCpu(), 4 * kTrackerTestEmbeddingBytes, 67108864);
    struct Case
    {
        const char* name;
        QList<AiPromptPoint> points;
        std::optional<AiPromptBox> box;
        double x, y, labels, tokens;
    };
    const double sx = 1008.0 / 64;
    const double sy = 1008.0 / 32;
    const std::vector<Case> cases{
        {"window origin", {trackerTestPoint(100, 50)}, std::nullopt, 0, 0, 1, 1},
        {"just inside the far edge", {trackerTestPoint(163.6, 81.6)}, std::nullopt, 63.6 * sx, 31.6 * sy, 1, 1},
        {"background and foreground", {trackerTestPoint(110, 60, 0), trackerTestPoint(120, 70)}, std::nullopt,
         30 * sx, 30 * sy, 1, 2},
        {"box corners 2 and 3", {trackerTestPoint(101, 51, 0)}, trackerTestBox(104, 52, 120, 70),
         (1 + 4 + 20) * sx, (1 + 2 + 20) * sy, 5, 3},
        {"reversed box", {}, trackerTestBox(120, 70, 104, 52), (4 + 20) * sx, (2 + 20) * sy, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AiSamTrackerResult r = session.segment(request(c.points, c.box));
        ASSERT_EQ(r.maskQualities.size(), 3);
        EXPECT_NEAR(r.maskQualities.at(0), c.x, 1e-3);
        EXPECT_NEAR(r.maskQualities.at(1), c.y, 1e-3);
        EXPECT_EQ(r.maskQualities.at(2), c.labels);
        EXPECT_EQ(r.objectScore, c.tokens);
    }
}

TEST_F(AiSamTrackerSessionTest, ForegroundPointsMustFallOnValidPixels)
{
    // Invalid: the window's first pixel and its last column on row 60.
    const QString alpha = m_dir.path() + "/alpha.tif";
    trackerTestRaster(alpha, 256, 128, [](int x, int y) { return (x == 100 && y == 50) || (x == 163 && y == 60) ? 0 : 255; });
    AiSamTrackerSession session(package("valid"), trackerTestCpu(), 0, 67108864);
    const auto error = [&](QList<AiPromptPoint> points) {
        AiSamTrackerRequest r = request(points);
        r.rasterPath = alpha;
        return errorOf([&] { session.segment(r); });
    };
    EXPECT_EQ(error({trackerTestPoint(100, 50)}), "Foreground point is on an invalid pixel.");
    EXPECT_EQ(error({trackerTestPoint(100.49, 50.49)}), "Foreground point is on an invalid pixel.");
    EXPECT_EQ(error({trackerTestPoint(100.5, 50)}), "no error");
    // W - 0.4 rounds to column W, which is read at W - 1.
    EXPECT_EQ(error({trackerTestPoint(163.6, 60)}), "Foreground point is on an invalid pixel.");
    EXPECT_EQ(error({trackerTestPoint(162.4, 60)}), "no error");
    // A background point may sit on an invalid pixel.
    EXPECT_EQ(error({trackerTestPoint(100, 50, 0), trackerTestPoint(120, 60)}), "no error");

    AiSamTrackerRequest r = request({trackerTestPoint(120, 60)});
    r.rasterPath = alpha;
    const AiSamTrackerResult masked = session.segment(r);
    EXPECT_EQ(masked.validityMask[0], 0);
    EXPECT_EQ(reinterpret_cast<const std::int32_t*>(masked.data.constData())[0], 0);
}

TEST_F(AiSamTrackerSessionTest, InsufficientValidPixelsFail)
{
    const QString alpha = m_dir.path() + "/sparse.tif";
    // Window columns 0-31 valid, except one pixel: 32 x 32 - 1 valid of 64 x 32.
    trackerTestRaster(alpha, 256, 128, [](int x, int y) { return x < 132 && !(x == 120 && y == 70) ? 255 : 0; });
    AiSamTrackerSession session(package("sparse"), trackerTestCpu(), 0, 67108864);
    AiSamTrackerRequest r = request({trackerTestPoint(110, 60)});
    r.rasterPath = alpha;
    r.rasterOptions.minimumValidFraction = (32.0 * 32.0 - 1.0) / (64.0 * 32.0);
    EXPECT_EQ(errorOf([&] { session.segment(r); }), "no error");
    r.rasterOptions.minimumValidFraction = std::nextafter(r.rasterOptions.minimumValidFraction, 1.0);
    EXPECT_EQ(errorOf([&] { session.segment(r); }), "Tracker window has insufficient valid pixels.");
    AiSamTrackerRequest none = request({trackerTestPoint(140, 60)});
    none.rasterPath = alpha;
    none.rasterOptions.window = AiTileWindow{0, 0, 140, 0, 32, 32};
    EXPECT_EQ(errorOf([&] { session.segment(none); }), "Tracker window has insufficient valid pixels.");
}

TEST_F(AiSamTrackerSessionTest, SourceCoordinatesFollowTheInverseGeotransform)
{
    AiSamTrackerSession session(package("crs", "tracker_encoder.onnx", "tracker_decoder_probe.onnx"),
                                trackerTestCpu(), 4 * kTrackerTestEmbeddingBytes, 67108864);
    const double sx = 1008.0 / 64;
    const double sy = 1008.0 / 32;
    const auto geo = [](double px, double py) {
        return std::pair<double, double>{kTrackerTestOriginX + px * kTrackerTestPixel,
                                         kTrackerTestOriginY - py * kTrackerTestPixel};
    };
    const auto crs = [&](QList<AiPromptPoint> points, std::optional<AiPromptBox> box = std::nullopt) {
        AiSamTrackerRequest r = request(points, box);
        r.sourceCrsCoordinates = true;
        return session.segment(r);
    };
    // The centre of the window's top-left pixel, and a box from the window's top-left corner.
    const auto centre = geo(100.5, 50.5);
    AiSamTrackerResult r = crs({trackerTestPoint(centre.first, centre.second)});
    EXPECT_NEAR(r.maskQualities.at(0), 0.0, 1e-6);
    EXPECT_NEAR(r.maskQualities.at(1), 0.0, 1e-6);
    const auto corner = geo(100, 50);
    const auto far = geo(110, 60);
    r = crs({}, trackerTestBox(corner.first, corner.second, far.first, far.second));
    EXPECT_NEAR(r.maskQualities.at(0), 10 * sx, 1e-3);
    EXPECT_NEAR(r.maskQualities.at(1), 10 * sy, 1e-3);
    EXPECT_EQ(r.maskQualities.at(2), 5);

    // The peer: gdaltransform -i gives raster pixels; points then are pixel centres.
    const QString tool = QStandardPaths::findExecutable("gdaltransform");
    if (tool.isEmpty())
        GTEST_SKIP() << "gdaltransform is not installed";
    const std::vector<std::pair<double, double>> places{geo(100.5, 50.5), geo(101, 51), geo(137.25, 66.75),
                                                        geo(163.5, 81.5)};
    QByteArray input;
    for (const auto& place : places)
        input += QByteArray::number(place.first, 'f', 6) + ' ' + QByteArray::number(place.second, 'f', 6) + '\n';
    QProcess peer;
    peer.start(tool, {"-i", m_raster});
    ASSERT_TRUE(peer.waitForStarted());
    peer.write(input);
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(-1));
    const QList<QByteArray> lines = peer.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(places.size()));
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        const QList<QByteArray> fields = lines.at(qsizetype(i)).simplified().split(' ');
        ASSERT_GE(fields.size(), 2);
        const double px = fields.at(0).toDouble() - 100;
        const double py = fields.at(1).toDouble() - 50;
        r = crs({trackerTestPoint(places[i].first, places[i].second)});
        EXPECT_NEAR(r.maskQualities.at(0), (px - 0.5) * sx, 1e-3);
        EXPECT_NEAR(r.maskQualities.at(1), (py - 0.5) * sy, 1e-3);
        // A box corner at the same place keeps the pixel edge.
        const auto origin = geo(100, 50);
        r = crs({}, trackerTestBox(origin.first, origin.second, places[i].first, places[i].second));
        EXPECT_NEAR(r.maskQualities.at(0), px * sx, 1e-3);
        EXPECT_NEAR(r.maskQualities.at(1), py * sy, 1e-3);
    }
}

TEST_F(AiSamTrackerSessionTest, SourceCoordinatesNeedAnInvertibleGeoreference)
{
    AiSamTrackerSession session(package("georef"), trackerTestCpu(), 0, 67108864);
    const QString plain = m_dir.path() + "/plain.tif";
    trackerTestRaster(plain, 256, 128, {}, false);
    AiSamTrackerRequest r = request({trackerTestPoint(110, 60)});
    r.sourceCrsCoordinates = true;
    r.rasterPath = plain;
    EXPECT_EQ(errorOf([&] { session.segment(r); }), "Source-CRS prompts require georeferencing.");
    r.sourceCrsCoordinates = false;
    EXPECT_EQ(errorOf([&] { session.segment(r); }), "no error");

    // A VRT whose transform has no inverse (both pixel axes map to the same direction).
    const QString singular = m_dir.path() + "/singular.vrt";
    QFile vrt(singular);
    ASSERT_TRUE(vrt.open(QIODevice::WriteOnly));
    QByteArray xml = "<VRTDataset rasterXSize=\"256\" rasterYSize=\"128\"><SRS>EPSG:32632</SRS>"
                     "<GeoTransform>500000, 10, 10, 5000000, 10, 10</GeoTransform>";
    const char* colours[] = {"Red", "Green", "Blue"};
    for (int b = 1; b <= 3; ++b) {
        xml += "<VRTRasterBand dataType=\"Byte\" band=\"" + QByteArray::number(b) + "\"><ColorInterp>"
            + colours[b - 1] + "</ColorInterp><SimpleSource><SourceFilename relativeToVRT=\"0\">"
            + m_raster.toUtf8() + "</SourceFilename><SourceBand>" + QByteArray::number(b)
            + "</SourceBand></SimpleSource></VRTRasterBand>";
    }
    vrt.write(xml + "</VRTDataset>");
    vrt.close();
    r.rasterPath = singular;
    r.sourceCrsCoordinates = true;
    EXPECT_EQ(errorOf([&] { session.segment(r); }), "Raster transform is singular.");
}

TEST_F(AiSamTrackerSessionTest, ASecondClickHitsTheEmbeddingCache)
{
    const AiSamTestPackage built = fixture("cache");
    AiSamTrackerSession session(built.write(), trackerTestCpu(), 2 * kTrackerTestEmbeddingBytes, 67108864);
    const AiSamTrackerResult first = session.segment(request({trackerTestPoint(110, 60)}));
    EXPECT_FALSE(first.embeddingCacheHit);
    EXPECT_EQ(session.embeddingCacheEntries(), 1);
    EXPECT_EQ(session.embeddingCacheBytes(), kTrackerTestEmbeddingBytes);
    const AiSamTrackerResult second = session.segment(request({trackerTestPoint(120, 70)}, trackerTestBox(100, 50, 130, 75)));
    EXPECT_TRUE(second.embeddingCacheHit);
    EXPECT_EQ(second.embeddingCacheKey, first.embeddingCacheKey);
    EXPECT_EQ(second.data, first.data);
    EXPECT_EQ(session.embeddingCacheEntries(), 1);

    // The key: package digest, "64:32:", RGB bytes, validity bytes.
    AiSamRasterOptions options;
    options.window = AiTileWindow{0, 0, 100, 50, 64, 32};
    const SamPreparedRaster prepared = prepareSamRaster(m_raster, 67108864, options, nullptr, 0, 0);
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(AiSha256::ofBytes(QJsonDocument(built.manifest).toJson(QJsonDocument::Compact)).toLatin1() + "64:32:"
                + prepared.rgb + prepared.validity);
    EXPECT_EQ(first.embeddingCacheKey, QString::fromLatin1(key.result().toHex()));

    // Another window is a second entry; a third evicts the least recently used.
    AiSamTrackerRequest other = request({trackerTestPoint(10, 10)});
    other.rasterOptions.window = AiTileWindow{0, 0, 0, 0, 64, 32};
    EXPECT_FALSE(session.segment(other).embeddingCacheHit);
    EXPECT_EQ(session.embeddingCacheEntries(), 2);
    AiSamTrackerRequest third = other;
    third.rasterOptions.window = AiTileWindow{0, 0, 30, 30, 64, 32};
    third.points = {trackerTestPoint(40, 40)};
    EXPECT_FALSE(session.segment(third).embeddingCacheHit);
    EXPECT_EQ(session.embeddingCacheEntries(), 2);
    EXPECT_FALSE(session.segment(request({trackerTestPoint(110, 60)})).embeddingCacheHit);

    session.clearEmbeddingCache();
    EXPECT_EQ(session.embeddingCacheEntries(), 0);
    EXPECT_EQ(session.embeddingCacheBytes(), 0);

    AiSamTrackerSession uncached(built.write(), trackerTestCpu(), kTrackerTestEmbeddingBytes - 1, 67108864);
    uncached.segment(request({trackerTestPoint(110, 60)}));
    EXPECT_FALSE(uncached.segment(request({trackerTestPoint(110, 60)})).embeddingCacheHit);
    EXPECT_EQ(uncached.embeddingCacheEntries(), 0);
}

TEST_F(AiSamTrackerSessionTest, ResampledMaskMatchesAReferenceBilinear)
{
    const QString big = m_dir.path() + "/big.tif";
    trackerTestRaster(big, 1200, 800, [](int x, int y) { return x % 50 == 3 || (x + y) % 211 == 0 ? 0 : 255; });
    AiSamTrackerSession session(package("resample"), trackerTestCpu(), 0, 67108864);
    // Opened from the package folder, so the graphs get the session's own optimisation level.
    const AiSession encoder(m_dir.path() + "/resample/tracker_encoder.onnx", trackerTestCpu());
    const AiSession decoder(m_dir.path() + "/resample/tracker_decoder.onnx", trackerTestCpu());
    const std::vector<AiTileWindow> windows{
        {0, 0, 0, 0, 288, 288}, {0, 0, 11, 7, 97, 41}, {0, 0, 400, 300, 500, 333}, {0, 0, 0, 0, 1200, 800},
        {0, 0, 1187, 50, 13, 700}};
    for (const AiTileWindow& window : windows) {
        SCOPED_TRACE(std::to_string(window.width) + " x " + std::to_string(window.height));
        AiSamTrackerRequest r = request({trackerTestPoint(window.x + 1.5, window.y + 1.5)});
        r.rasterPath = big;
        r.rasterOptions.window = window;
        const AiSamTrackerResult result = session.segment(r);
        ASSERT_EQ(result.selectedMask, 1);

        // The same window through the graphs directly.
        const SamPreparedRaster prepared = prepareSamRaster(big, 67108864, r.rasterOptions, nullptr, 0, 0);
        AiTensor pixels;
        pixels.name = "pixel_values";
        pixels.shape = {1, 3, 1008, 1008};
        pixels.data = samPixelValues(prepared, {});
        QList<AiTensor> inputs = encoder.run({pixels}).outputs;
        inputs.append(AiTensor::fromFloat32("point_coords", {1, 1, 1, 2}, {1.0f, 1.0f}));
        AiTensor labels;
        labels.name = "point_labels";
        labels.dataType = AiTensorDataType::Int64;
        labels.shape = {1, 1, 1};
        const qint64 one = 1;
        labels.data = QByteArray(reinterpret_cast<const char*>(&one), sizeof one);
        inputs.append(labels);
        const AiTensor masks = decoder.run(inputs).outputs.at(0);
        const float* logits = reinterpret_cast<const float*>(masks.data.constData()) + 288 * 288;
        const std::vector<std::int32_t> expected =
            trackerTestReferenceMask(logits, window.width, window.height, prepared.validity);
        ASSERT_EQ(result.data.size(), qsizetype(expected.size() * 4));
        EXPECT_EQ(std::memcmp(result.data.constData(), expected.data(), expected.size() * 4), 0);
        qint64 ones = 0;
        for (const std::int32_t v : expected)
            ones += v;
        // The windows hold both answers, so agreement is not trivial.
        EXPECT_GT(ones, 0);
        EXPECT_LT(ones, qint64(expected.size()));
        EXPECT_EQ(samTrackerResampleMask(logits, window.width, window.height, prepared.validity, {}), result.data);
    }
    EXPECT_EQ(errorOf([] { samTrackerResampleMask(nullptr, 2, 2, QByteArray(3, '\1'), {}); }),
              "Tracker validity does not match its window.");
}

TEST_F(AiSamTrackerSessionTest, GraphOutputsAreCheckedBeforeUse)
{
    struct Case
    {
        const char* encoder;
        const char* decoder;
        const char* error;
    };
    const std::vector<Case> cases{
        {"tracker_encoder_small.onnx", "tracker_decoder.onnx", "Invalid tracker embedding shape."},
        {"tracker_encoder.onnx", "tracker_decoder_small.onnx", "Invalid tracker decoder output dimensions."},
        {"tracker_encoder.onnx", "tracker_decoder_nan_quality.onnx", "Nonfinite tracker mask quality."},
        {"tracker_encoder.onnx", "tracker_decoder_nan_object.onnx", "Nonfinite tracker object score."},
        {"tracker_encoder.onnx", "tracker_decoder_nan_mask.onnx", "Nonfinite tracker mask logits."},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decoder);
        const std::string name = "outputs" + std::to_string(i++);
        AiSamTrackerSession session(package(name.c_str(), c.encoder, c.decoder), trackerTestCpu(),
                                    kTrackerTestEmbeddingBytes, 67108864);
        EXPECT_EQ(errorOf([&] { session.segment(request({trackerTestPoint(110, 60)})); }), c.error);
    }
}

QJsonObject trackerGisManifest(const AiSamGisResult& result)
{
    QFile file(result.manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST_F(AiSamTrackerSessionTest, GisRunPublishesTheSelectionWithItsPrompt)
{
    const AiSamTestPackage built = fixture("gis");
    AiSamTrackerSession session(built.write(), trackerTestCpu(), 0, 67108864);
    AiSamGisOptions o;
    o.outputDirectory = m_dir.path() + "/products/selection";
    o.provenance = QJsonObject{{"job", 7}};
    const AiSamGisResult result = session.segmentToGis(
        request({trackerTestPoint(120, 60), trackerTestPoint(110, 55, 0)}, trackerTestBox(100, 50, 130, 70)), o);
    EXPECT_TRUE(result.published);
    EXPECT_EQ(result.summary.plannedTiles, 1);
    EXPECT_EQ(result.summary.width, 256);
    EXPECT_EQ(result.summary.height, 128);
    EXPECT_LE(result.instances, 1);
    const QJsonObject manifest = trackerGisManifest(result);
    EXPECT_EQ(manifest.value("prompt").toString(), "interactive-selection");
    const QJsonObject provenance = manifest.value("provenance").toObject();
    EXPECT_EQ(provenance.value("job").toInt(), 7);
    EXPECT_EQ(provenance.value("score_kind").toString(), "tracker_iou_quality_clamped");
    EXPECT_EQ(provenance.value("model").toObject().keys(), (QStringList{"id", "package_sha256", "revision"}));
    const QJsonObject prompt = provenance.value("prompt").toObject();
    EXPECT_EQ(prompt.value("points").toArray(),
              (QJsonArray{QJsonObject{{"x", 120}, {"y", 60}, {"positive", true}},
                          QJsonObject{{"x", 110}, {"y", 55}, {"positive", false}}}));
    EXPECT_EQ(prompt.value("source_crs_coordinates"), QJsonValue(false));
    EXPECT_EQ(prompt.value("box").toArray(), (QJsonArray{100, 50, 130, 70}));
    EXPECT_EQ(manifest.value("source_window").toObject(),
              (QJsonObject{{"height", 32}, {"width", 64}, {"x", 100}, {"y", 50}}));

    // A given prompt is kept; no box, no "box" key.
    o.outputDirectory = m_dir.path() + "/products/roof";
    o.prompt = "roof";
    o.outputWindow = AiTileWindow{0, 0, 100, 50, 64, 32};
    const AiSamGisResult roof = session.segmentToGis(request({trackerTestPoint(120, 60)}), o);
    const QJsonObject roofManifest = trackerGisManifest(roof);
    EXPECT_EQ(roofManifest.value("prompt").toString(), "roof");
    EXPECT_FALSE(roofManifest.value("provenance").toObject().value("prompt").toObject().contains("box"));

    o.outputDirectory = m_dir.path() + "/products/refused";
    AiSamTrackerRequest other = request({trackerTestPoint(120, 60)});
    other.rasterOptions.window->y = 51;
    EXPECT_EQ(errorOf([&] { session.segmentToGis(other, o); }), "Tracker GIS windows must agree.");
    other.rasterOptions.window.reset();
    EXPECT_EQ(errorOf([&] { session.segmentToGis(other, o); }), "Tracker GIS windows must agree.");
    o.executionOptions.deadlineMilliseconds = -1;
    EXPECT_EQ(errorOf([&] { session.segmentToGis(request({trackerTestPoint(120, 60)}), o); }),
              "Invalid tracker GIS deadline.");
    o.executionOptions.deadlineMilliseconds = 0;
    AiSamTrackerRequest cancelled = request({trackerTestPoint(120, 60)});
    cancelled.cancellationRequested = [] { return true; };
    EXPECT_THROW(session.segmentToGis(cancelled, o), AiInferenceInterrupted);
    EXPECT_EQ(QDir(m_dir.path() + "/products").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"roof", "selection"}));
}

} // namespace
} // namespace Vantrel::AI
