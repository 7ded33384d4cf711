#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/vision/AiPromptSegmentationEngine.h"
#include "tests/ai/vision/AiPromptTestRasters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

using Vantrel::AI::AiPromptBox;
using Vantrel::AI::AiPromptPoint;
using Vantrel::AI::AiPromptSegmentationEngine;
using Vantrel::AI::AiPromptSegmentationRequest;
using Vantrel::AI::AiPromptSegmentationResult;
using Vantrel::AI::Testing::promptLandscape;
using Vantrel::AI::Testing::promptRunTool;
using Vantrel::AI::Testing::writePromptRaster;

AiPromptPoint promptEngineClick(double x, double y, bool positive = true)
{
    AiPromptPoint point;
    point.x = x;
    point.y = y;
    point.label = positive ? 1 : 0;
    return point;
}

AiPromptBox promptEngineBox(double x1, double y1, double x2, double y2)
{
    AiPromptBox box;
    box.minimumX = x1;
    box.minimumY = y1;
    box.maximumX = x2;
    box.maximumY = y2;
    return box;
}

std::int32_t promptEngineMaskAt(const AiPromptSegmentationResult& result, int column, int row)
{
    std::int32_t value = 0;
    std::memcpy(&value, result.data.constData() + (static_cast<qsizetype>(row) * result.width + column) * 4, 4);
    return value;
}

int promptEngineCount(const AiPromptSegmentationResult& result)
{
    int count = 0;
    for (int row = 0; row < result.height; ++row)
        for (int column = 0; column < result.width; ++column)
            count += promptEngineMaskAt(result, column, row) == 1 ? 1 : 0;
    return count;
}

// The confidence recomputed from the mask itself.
double promptEngineConfidence(const AiPromptSegmentationResult& result)
{
    const int count = promptEngineCount(result);
    if (count == 0)
        return 0;
    const double fraction = double(count) / (double(result.width) * result.height);
    return std::min(0.95, 0.65 + std::min(fraction, 0.25) + 0.02 * result.appliedPrompts.size());
}

class AiPromptSegmentationEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AiPromptSegmentationEngine::clearEmbeddingCache();
    }
    void TearDown() override { AiPromptSegmentationEngine::clearEmbeddingCache(); }

    QString raster(const QString& name, int width, int height, int bands,
                   const std::function<float(int, int, int)>& value)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writePromptRaster(path, width, height, bands, value)) << name.toStdString();
        return path;
    }
    QString landscape(int bands = 4)
    {
        return raster(QStringLiteral("landscape%1.tif").arg(bands), 20, 20, bands, promptLandscape);
    }
    AiPromptSegmentationRequest request(const QString& path)
    {
        AiPromptSegmentationRequest r;
        r.rasterPath = path;
        return r;
    }

    QTemporaryDir dir;
};

TEST_F(AiPromptSegmentationEngineTest, RefusesBadRequestsWithTheirMessages)
{
    const QString path = landscape();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<void(AiPromptSegmentationRequest&)> change;
        const char* message;
    };
    const std::vector<Case> cases{
        {"blank path", [](AiPromptSegmentationRequest& r) { r.rasterPath = QStringLiteral("  "); },
         "Prompt raster path is required."},
        {"no prompt", [](AiPromptSegmentationRequest& r) { r.points.clear(); r.textPrompt = QStringLiteral(" \t"); },
         "At least one click, box, or text prompt is required."},
        {"radius 0", [](AiPromptSegmentationRequest& r) { r.clickRadius = 0; }, "Click radius must be positive."},
        {"NaN click", [nan](AiPromptSegmentationRequest& r) { r.points = {promptEngineClick(nan, 3)}; },
         "Prompt coordinates must not be NaN."},
        {"NaN box", [nan](AiPromptSegmentationRequest& r) { r.boxes = {promptEngineBox(0, 0, 3, nan)}; },
         "Prompt coordinates must not be NaN."},
    };
    for (const Case& c : cases) {
        AiPromptSegmentationRequest r = request(path);
        r.points = {promptEngineClick(3, 3)};
        c.change(r);
        try {
            AiPromptSegmentationEngine::segment(r);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
    // Nothing was read for a refused request.
    EXPECT_EQ(AiPromptSegmentationEngine::embeddingCacheSize(), 0);
}

TEST_F(AiPromptSegmentationEngineTest, RasterFailuresAreRuntimeErrors)
{
    AiPromptSegmentationRequest r = request(dir.filePath(QStringLiteral("missing.tif")));
    r.textPrompt = QStringLiteral("water");
    try {
        AiPromptSegmentationEngine::segment(r);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Prompt segmentation raster could not be opened.");
    }
    EXPECT_EQ(AiPromptSegmentationEngine::embeddingCacheSize(), 0);
}

TEST_F(AiPromptSegmentationEngineTest, MaskCarriesGeoreferencingAndProvenance)
{
    const QString path = landscape();
    AiPromptSegmentationRequest r = request(path);
    r.modelSha256 = QStringLiteral("abc123");
    r.boxes = {promptEngineBox(1, 1, 2, 2)};
    const AiPromptSegmentationResult result = AiPromptSegmentationEngine::segment(r);

    EXPECT_EQ(result.width, 20);
    EXPECT_EQ(result.height, 20);
    EXPECT_EQ(result.bandCount, 1);
    EXPECT_EQ(result.dataType, Vantrel::AI::AiTensorDataType::Int32);
    EXPECT_EQ(result.data.size(), 20 * 20 * 4);
    EXPECT_EQ(result.geoTransform, (QList<double>{500000, 10, 0, 5200000, 0, -10}));
    EXPECT_TRUE(result.projectionWkt.contains(QStringLiteral("32632")));
    EXPECT_EQ(result.processedTiles, 1);
    EXPECT_EQ(result.provider, Vantrel::AI::AiExecutionProvider::CPU);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(result.embeddingCacheKey).hasMatch());
    EXPECT_EQ(result.appliedPrompts, QStringList{QStringLiteral("box")});
    EXPECT_TRUE(result.warnings.isEmpty());

    const auto& p = result.provenance;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}$")).match(p.executionId).hasMatch());
    EXPECT_TRUE(p.recordedAtUtc.endsWith(QLatin1Char('Z')));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.\\d{3}Z$")).match(p.recordedAtUtc).hasMatch());
    EXPECT_EQ(p.modelId, QStringLiteral("vantrel-sam-style-baseline"));
    EXPECT_EQ(p.modelVersion, QStringLiteral("1.0.0"));
    EXPECT_EQ(p.modelSha256, QStringLiteral("abc123"));
    EXPECT_EQ(p.sourcePath, QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(p.crs, result.projectionWkt);
    EXPECT_EQ(p.outputMode, 1);
    EXPECT_EQ(p.outputWidth, 20);
    EXPECT_EQ(p.outputHeight, 20);
    EXPECT_EQ(p.outputBandCount, 1);
    EXPECT_EQ(p.outputDataType, Vantrel::AI::AiTensorDataType::Int32);
    EXPECT_EQ(p.elapsedMilliseconds, result.elapsedMilliseconds);
}

TEST_F(AiPromptSegmentationEngineTest, WrittenMaskAgreesWithGdallocationinfo)
{
    AiPromptSegmentationRequest r = request(landscape());
    r.textPrompt = QStringLiteral("water");
    const AiPromptSegmentationResult result = AiPromptSegmentationEngine::segment(r);
    const QString mask = dir.filePath(QStringLiteral("mask.tif"));
    Vantrel::AI::AiRasterInferenceExecutor::writeGeoTiff(result, mask);
    struct Probe
    {
        int column;
        int row;
        int expected;
    };
    for (const Probe& probe : {Probe{5, 3, 1}, Probe{9, 5, 1}, Probe{10, 5, 0}, Probe{15, 11, 0}, Probe{0, 0, 0}}) {
        QByteArray out;
        ASSERT_EQ(promptRunTool(QStringLiteral("gdallocationinfo"),
                                {QStringLiteral("-valonly"), mask, QString::number(probe.column),
                                 QString::number(probe.row)},
                                &out),
                  0);
        EXPECT_EQ(out.trimmed().toInt(), probe.expected) << probe.column << "," << probe.row;
        EXPECT_EQ(promptEngineMaskAt(result, probe.column, probe.row), probe.expected);
    }
}

TEST_F(AiPromptSegmentationEngineTest, CacheHitsUntilTheFileChanges)
{
    const QString path = landscape();
    AiPromptSegmentationRequest r = request(path);
    r.points = {promptEngineClick(5, 5)};
    const AiPromptSegmentationResult first = AiPromptSegmentationEngine::segment(r);
    EXPECT_FALSE(first.embeddingCacheHit);
    EXPECT_EQ(first.embeddingCacheKey, AiPromptSegmentationEngine::embeddingCacheKey(r));
    const AiPromptSegmentationResult second = AiPromptSegmentationEngine::segment(r);
    EXPECT_TRUE(second.embeddingCacheHit);
    EXPECT_EQ(second.embeddingCacheKey, first.embeddingCacheKey);
    EXPECT_EQ(AiPromptSegmentationEngine::embeddingCacheSize(), 1);

    // The key is the SHA-256 of the documented text.
    const QFileInfo info(path);
    const QString text = QStringLiteral("%1|%2|%3||vantrel-sam-style-baseline")
                             .arg(info.absoluteFilePath())
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch());
    EXPECT_EQ(first.embeddingCacheKey,
              QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()));

    // Another model id or digest is another entry.
    AiPromptSegmentationRequest other = r;
    other.modelSha256 = QStringLiteral("ff");
    EXPECT_NE(AiPromptSegmentationEngine::embeddingCacheKey(other), first.embeddingCacheKey);

    ASSERT_EQ(promptRunTool(QStringLiteral("touch"), {QStringLiteral("-d"), QStringLiteral("2001-02-03 04:05:06"), path}),
              0);
    const AiPromptSegmentationResult touched = AiPromptSegmentationEngine::segment(r);
    EXPECT_FALSE(touched.embeddingCacheHit);
    EXPECT_NE(touched.embeddingCacheKey, first.embeddingCacheKey);
    // The old entry stays until the cache is cleared.
    EXPECT_EQ(AiPromptSegmentationEngine::embeddingCacheSize(), 2);
    AiPromptSegmentationEngine::clearEmbeddingCache();
    EXPECT_EQ(AiPromptSegmentationEngine::embeddingCacheSize(), 0);
}

TEST_F(AiPromptSegmentationEngineTest, NinthRasterEmptiesTheCache)
{
    for (int i = 0; i < 9; ++i) {
        AiPromptSegmentationRequest r =
            request(raster(QStringLiteral("r%1.tif").arg(i), 4, 3, 1, [i](int, int x, int) { return float(x + i); }));
        r.points = {promptEngineClick(1, 1)};
        EXPECT_FALSE(AiPromptSegmentationEngine::segment(r).embeddingCacheHit);
        EXPECT_EQ(AiPromptSegmentationEngine::embeddingCacheSize(), i < 8 ? i + 1 : 1);
    }
}

TEST_F(AiPromptSegmentationEngineTest, TextRulesPickTheirBands)
{
    const QString path = landscape();
    struct Case
    {
        const char* text;
        int left, top, right, bottom; // the selected patch
    };
    // "sunny fields" holds "su": water, not vegetation.
    const Case cases[] = {
        {"Water", 4, 2, 9, 5},           {"sunny fields", 4, 2, 9, 5},  {"  SU  ", 4, 2, 9, 5},
        {"Bright roofs", 14, 10, 17, 13}, {"bulut", 14, 10, 17, 13},     {"cloud", 14, 10, 17, 13},
        {"vegetation", 0, 14, 3, 19},     {"bitki örtüsü", 0, 14, 3, 19},
    };
    for (const Case& c : cases) {
        AiPromptSegmentationRequest r = request(path);
        r.textPrompt = QString::fromUtf8(c.text);
        const AiPromptSegmentationResult result = AiPromptSegmentationEngine::segment(r);
        EXPECT_EQ(result.appliedPrompts, QStringList{QStringLiteral("text")}) << c.text;
        EXPECT_TRUE(result.warnings.isEmpty()) << c.text;
        EXPECT_EQ(promptEngineCount(result), (c.right - c.left + 1) * (c.bottom - c.top + 1)) << c.text;
        EXPECT_DOUBLE_EQ(result.confidence, promptEngineConfidence(result)) << c.text;
        EXPECT_EQ(promptEngineMaskAt(result, c.left, c.top), 1) << c.text;
        EXPECT_EQ(promptEngineMaskAt(result, c.right, c.bottom), 1) << c.text;
    }
}

TEST_F(AiPromptSegmentationEngineTest, UnsupportedTextWarnsAndKeepsBoxesAndClicks)
{
    const QString threeBands = landscape(3);
    struct Case
    {
        QString path;
        const char* text;
    };
    for (const Case& c : {Case{threeBands, "water"}, Case{threeBands, "vegetation"}, Case{landscape(), "roads"}}) {
        AiPromptSegmentationRequest r = request(c.path);
        r.textPrompt = QString::fromUtf8(c.text);
        r.boxes = {promptEngineBox(0, 0, 1, 1)};
        r.points = {promptEngineClick(15, 15)};
        r.clickRadius = 1;
        const AiPromptSegmentationResult result = AiPromptSegmentationEngine::segment(r);
        EXPECT_EQ(result.warnings, QStringList{QStringLiteral("Text prompt is unsupported for the available raster bands.")})
            << c.text;
        EXPECT_EQ(result.appliedPrompts,
                  (QStringList{QStringLiteral("box"), QStringLiteral("text"), QStringLiteral("click")}));
        EXPECT_EQ(promptEngineCount(result), 4 + 5) << c.text;
    }
    // Three bands are enough for brightness.
    AiPromptSegmentationRequest bright = request(threeBands);
    bright.textPrompt = QStringLiteral("bright");
    const AiPromptSegmentationResult result = AiPromptSegmentationEngine::segment(bright);
    EXPECT_TRUE(result.warnings.isEmpty());
    EXPECT_EQ(promptEngineCount(result), 16);
}

TEST_F(AiPromptSegmentationEngineTest, ConstantBandsSelectNothingAtThresholdZero)
{
    AiPromptSegmentationRequest r = request(raster(QStringLiteral("flat.tif"), 8, 8, 4, [](int, int, int) { return 7.0f; }));
    r.threshold = 0;
    for (const char* text : {"water", "bright", "vegetation"}) {
        r.textPrompt = QString::fromLatin1(text);
        const AiPromptSegmentationResult result = AiPromptSegmentationEngine::segment(r);
        EXPECT_EQ(promptEngineCount(result), 0) << text;
        EXPECT_EQ(result.confidence, 0.0) << text;
    }
}

TEST_F(AiPromptSegmentationEngineTest, ClicksPaintAndEraseDiscs)
{
    const QString path = landscape();
    // An erasing click inside a box clears a disc of the radius.
    AiPromptSegmentationRequest r = request(path);
    r.boxes = {promptEngineBox(2, 2, 12, 12)};
    r.points = {promptEngineClick(7, 7, false)};
    r.clickRadius = 2;
    AiPromptSegmentationResult result = AiPromptSegmentationEngine::segment(r);
    EXPECT_EQ(promptEngineCount(result), 11 * 11 - 13);
    EXPECT_DOUBLE_EQ(result.confidence, promptEngineConfidence(result));
    EXPECT_EQ(promptEngineMaskAt(result, 7, 7), 0);
    EXPECT_EQ(promptEngineMaskAt(result, 9, 7), 0);
    EXPECT_EQ(promptEngineMaskAt(result, 9, 9), 1);

    // Later points overwrite earlier ones.
    r.points.append(promptEngineClick(7, 7, true));
    EXPECT_EQ(promptEngineCount(AiPromptSegmentationEngine::segment(r)), 11 * 11);
    // Only label 1 paints; any other label erases.
    for (const std::int32_t label : {0, 2, -1}) {
        r.points.last().label = label;
        // Overlapping boxes and repeated clicks count each pixel once.
        r.boxes.append(promptEngineBox(10, 10, 14, 14));
        const AiPromptSegmentationResult erased = AiPromptSegmentationEngine::segment(r);
        EXPECT_EQ(promptEngineCount(erased), 11 * 11 - 13 + 25 - 9) << label;
        EXPECT_DOUBLE_EQ(erased.confidence, promptEngineConfidence(erased)) << label;
        r.boxes.removeLast();
    }

    // (10.5, 4.5) rounds half away from zero to column 11, row 5.
    AiPromptSegmentationRequest half = request(path);
    half.points = {promptEngineClick(10.5, 4.5)};
    half.clickRadius = 1;
    result = AiPromptSegmentationEngine::segment(half);
    EXPECT_EQ(promptEngineCount(result), 5);
    for (const auto& [column, row] : {std::pair{11, 5}, std::pair{10, 5}, std::pair{12, 5}, std::pair{11, 4},
                                      std::pair{11, 6}})
        EXPECT_EQ(promptEngineMaskAt(result, column, row), 1) << column << "," << row;
}

TEST_F(AiPromptSegmentationEngineTest, BoxesTakeCornersInAnyOrderAndStopAtTheEdge)
{
    const QString path = landscape();
    AiPromptSegmentationRequest straight = request(path);
    straight.boxes = {promptEngineBox(2.5, 3.2, 6.1, 8.9)};
    AiPromptSegmentationRequest swapped = request(path);
    swapped.boxes = {promptEngineBox(6.1, 8.9, 2.5, 3.2)};
    const AiPromptSegmentationResult a = AiPromptSegmentationEngine::segment(straight);
    const AiPromptSegmentationResult b = AiPromptSegmentationEngine::segment(swapped);
    EXPECT_EQ(a.data, b.data);
    // floor 2.5 .. ceil 6.1 columns, floor 3.2 .. ceil 8.9 rows.
    EXPECT_EQ(promptEngineCount(a), 6 * 7);
    EXPECT_EQ(promptEngineMaskAt(a, 2, 3), 1);
    EXPECT_EQ(promptEngineMaskAt(a, 7, 9), 1);
    EXPECT_EQ(promptEngineMaskAt(a, 8, 9), 0);

    AiPromptSegmentationRequest past = request(path);
    past.boxes = {promptEngineBox(15, -4, 40, 2)};
    const AiPromptSegmentationResult cut = AiPromptSegmentationEngine::segment(past);
    EXPECT_EQ(promptEngineCount(cut), 5 * 3);
    EXPECT_EQ(promptEngineMaskAt(cut, 19, 0), 1);
}

TEST_F(AiPromptSegmentationEngineTest, BoxesAndClicksScoreAtLeast069)
{
    AiPromptSegmentationRequest r = request(landscape());
    r.boxes = {promptEngineBox(0, 0, 1, 1)};
    r.points = {promptEngineClick(10, 10)};
    r.clickRadius = 1;
    const AiPromptSegmentationResult result = AiPromptSegmentationEngine::segment(r);
    EXPECT_EQ(result.appliedPrompts, (QStringList{QStringLiteral("box"), QStringLiteral("click")}));
    EXPECT_GE(result.confidence, 0.69);
    EXPECT_DOUBLE_EQ(result.confidence, 0.65 + 9.0 / 400.0 + 0.04);

    // The fraction counts up to a quarter and the sum stops at 0.95.
    AiPromptSegmentationRequest full = request(landscape());
    full.boxes = {promptEngineBox(0, 0, 19, 19)};
    full.points = {promptEngineClick(1, 1)};
    full.textPrompt = QStringLiteral("water");
    EXPECT_DOUBLE_EQ(AiPromptSegmentationEngine::segment(full).confidence, 0.95);

    // Text, a box over part of the water and an erasing click on its corner.
    AiPromptSegmentationRequest mixed = request(landscape());
    mixed.textPrompt = QStringLiteral("water");
    mixed.boxes = {promptEngineBox(8, 4, 11, 6)};
    mixed.points = {promptEngineClick(4, 2, false)};
    mixed.clickRadius = 1;
    const AiPromptSegmentationResult both = AiPromptSegmentationEngine::segment(mixed);
    EXPECT_EQ(promptEngineCount(both), 24 + (12 - 4) - 3);
    EXPECT_DOUBLE_EQ(both.confidence, promptEngineConfidence(both));
}

TEST_F(AiPromptSegmentationEngineTest, CancellationIsAskedOnceAfterTheMask)
{
    AiPromptSegmentationRequest r = request(landscape());
    r.points = {promptEngineClick(3, 3)};
    int asked = 0;
    r.cancellationRequested = [&asked] {
        ++asked;
        return true;
    };
    try {
        AiPromptSegmentationEngine::segment(r);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Prompt segmentation was cancelled.");
    }
    EXPECT_EQ(asked, 1);
    // The band statistics were read before the question and stay cached.
    EXPECT_EQ(AiPromptSegmentationEngine::embeddingCacheSize(), 1);
    r.cancellationRequested = [&asked] {
        ++asked;
        return false;
    };
    EXPECT_TRUE(AiPromptSegmentationEngine::segment(r).embeddingCacheHit);
    EXPECT_EQ(asked, 2);
}

TEST_F(AiPromptSegmentationEngineTest, HostCoordinatesFarOutsideAreSafe)
{
    const QString path = raster(QStringLiteral("ten.tif"), 10, 10, 1, [](int, int x, int y) { return float(x * y); });
    const double inf = std::numeric_limits<double>::infinity();

    AiPromptSegmentationRequest far = request(path);
    far.points = {promptEngineClick(1e300, 1e300), promptEngineClick(-1e300, 4), promptEngineClick(inf, -inf)};
    EXPECT_EQ(promptEngineCount(AiPromptSegmentationEngine::segment(far)), 0);

    AiPromptSegmentationRequest wide = request(path);
    wide.points = {promptEngineClick(4, 4)};
    wide.clickRadius = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(promptEngineCount(AiPromptSegmentationEngine::segment(wide)), 100);
    wide.points = {promptEngineClick(1e300, -1e300)};
    EXPECT_EQ(promptEngineCount(AiPromptSegmentationEngine::segment(wide)), 0);

    AiPromptSegmentationRequest infinite = request(path);
    infinite.boxes = {promptEngineBox(-inf, inf, inf, -inf)};
    EXPECT_EQ(promptEngineCount(AiPromptSegmentationEngine::segment(infinite)), 100);
    infinite.boxes = {promptEngineBox(-1e300, -3e10, 1e300, 5e9)};
    EXPECT_EQ(promptEngineCount(AiPromptSegmentationEngine::segment(infinite)), 100);
}

TEST_F(AiPromptSegmentationEngineTest, RefusesRastersOf2To31PixelsBeforeReading)
{
    const QString path = dir.filePath(QStringLiteral("huge.tif"));
    ASSERT_EQ(promptRunTool(QStringLiteral("gdal_create"),
                            {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("GTiff"),
                             QStringLiteral("-outsize"), QStringLiteral("50000"), QStringLiteral("50000"),
                             QStringLiteral("-bands"), QStringLiteral("1"), QStringLiteral("-ot"),
                             QStringLiteral("Byte"), QStringLiteral("-co"), QStringLiteral("SPARSE_OK=YES"),
                             QStringLiteral("-co"), QStringLiteral("TILED=YES"), path}),
              0);
    AiPromptSegmentationRequest r = request(path);
    r.points = {promptEngineClick(1, 1)};
    try {
        AiPromptSegmentationEngine::segment(r);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Prompt segmentation raster is too large (2^31 pixels or more).");
    }
    EXPECT_EQ(AiPromptSegmentationEngine::embeddingCacheSize(), 0);
}

TEST_F(AiPromptSegmentationEngineTest, ThreadsShareTheCacheWhileItIsCleared)
{
    // Raster i has a bright column i; a text prompt selects exactly that column.
    constexpr int rasterCount = 12;
    QStringList paths;
    for (int i = 0; i < rasterCount; ++i)
        paths.append(raster(QStringLiteral("c%1.tif").arg(i), 16, 24, 3,
                            [i](int, int x, int) { return x == i ? 100.0f : 1.0f; }));
    std::atomic<int> wrong{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) * 7919U + 1U);
            for (int n = 0; n < 60; ++n) {
                const int i = static_cast<int>(random() % rasterCount);
                try {
                    AiPromptSegmentationRequest r;
                    r.rasterPath = paths.at(i);
                    r.textPrompt = QStringLiteral("bright");
                    const AiPromptSegmentationResult result = AiPromptSegmentationEngine::segment(r);
                    if (promptEngineCount(result) != 24 || promptEngineMaskAt(result, i, 23) != 1)
                        ++wrong;
                } catch (...) {
                    ++failures;
                }
                if (random() % 5 == 0)
                    AiPromptSegmentationEngine::clearEmbeddingCache();
                EXPECT_LE(AiPromptSegmentationEngine::embeddingCacheSize(), 8);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(AiPromptSegmentationEngineTest, BuildEmbeddingScalesUpToFourBands)
{
    const QString path =
        raster(QStringLiteral("five.tif"), 3, 2, 5, [](int band, int x, int y) { return float(band * 10 + x + 3 * y); });
    const auto embedding = AiPromptSegmentationEngine::buildEmbedding(path);
    ASSERT_TRUE(embedding);
    EXPECT_EQ(embedding->width, 3);
    EXPECT_EQ(embedding->height, 2);
    ASSERT_EQ(embedding->bands.size(), 4);
    for (const QList<float>& band : embedding->bands)
        EXPECT_EQ(band, (QList<float>{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}));
    EXPECT_EQ(embedding->geoTransform.size(), 6);
    EXPECT_EQ(AiPromptSegmentationEngine::embeddingCacheSize(), 0);
}

} // namespace
