#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/runtime/AiSession.h"
#include "ai/runtime/AiTilePlanner.h"
#include "AiTestErrors.h"
#include "support/ai/runtime/AiTestModels.h"
#include "support/ai/runtime/AiTestRasters.h"

#include "core/foundation/operations/OperationCancellationSource.h"
#include "AiTestBytes.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::errorOf;
using Vantrel::AI::Testing::modelPath;
using Vantrel::AI::Testing::pattern;
using Vantrel::AI::Testing::writeRaster;

namespace {

class AiRasterInference : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString raster(const char* name, int w, int h, int bands = 3,
                   const std::function<float(int, int, int)>& value = pattern)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeRaster(path, w, h, bands, value));
        return path;
    }

    static AiRasterInferenceRequest request(const char* model, const QString& rasterPath, AiTileOptions tiling = {})
    {
        AiRasterInferenceRequest r;
        r.modelPath = modelPath(model);
        r.rasterPath = rasterPath;
        r.tiling = tiling;
        r.outputMode = 0;
        return r;
    }
};

using Vantrel::AI::Testing::floats;

QList<int> ints(const QByteArray& bytes)
{
    QList<int> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.constData(), static_cast<size_t>(values.size()) * 4);
    return values;
}

// The same model on the whole raster at once: the peer of every tiled run.
QList<float> wholeImage(const char* model, int w, int h, int bands = 3)
{
    QList<float> in;
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                in.append(pattern(b, x, y));
    const AiSession session(modelPath(model), {});
    const AiInferenceResult r = session.run({AiTensor::fromFloat32(session.inputs()[0].name, {1, bands, h, w}, in)});
    const float* f = floats(r.outputs[0].data);
    return QList<float>(f, f + r.outputs[0].data.size() / 4);
}

std::int64_t threadHash(std::uint32_t id)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (int byte = 0; byte < 4; ++byte) {
        hash ^= (id >> (8 * byte)) & 0xffU;
        hash *= 1099511628211ULL;
    }
    return static_cast<std::int64_t>(hash & ~(std::uint64_t{1} << 63));
}

} // namespace

TEST_F(AiRasterInference, PointwiseTilesEqualTheWholeImage)
{
    struct Case
    {
        int w, h;
        AiTileOptions tiling;
    };
    const Case cases[] = {{700, 600, {512, 512, 32, 32}}, {100, 70, {32, 24, 13, 13}}};
    for (const Case& c : cases) {
        const QString path = raster("pointwise.tif", c.w, c.h);
        const AiRasterInferenceResult r = AiRasterInferenceExecutor::run(request("pointwise.onnx", path, c.tiling));
        ASSERT_EQ(r.bandCount, 3);
        EXPECT_EQ(r.dataType, AiTensorDataType::Float32);
        const QList<float> expected = wholeImage("pointwise.onnx", c.w, c.h);
        ASSERT_EQ(r.data.size(), expected.size() * 4);
        for (qsizetype i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(floats(r.data)[i], expected[i], 1e-5) << i;
    }
}

TEST_F(AiRasterInference, ThreeByThreeEqualsInsideSingleTiles)
{
    const int w = 100, h = 70;
    const AiTileOptions tiling{40, 30, 8, 6};
    const QString path = raster("conv.tif", w, h);
    const AiRasterInferenceResult r = AiRasterInferenceExecutor::run(request("conv3x3.onnx", path, tiling));
    const QList<float> expected = wholeImage("conv3x3.onnx", w, h);
    std::vector<int> cover(static_cast<size_t>(w * h), 0);
    const QList<AiTileWindow> windows = AiTilePlanner::plan(w, h, tiling);
    for (const AiTileWindow& win : windows)
        for (int y = win.y; y < win.y + win.height; ++y)
            for (int x = win.x; x < win.x + win.width; ++x)
                ++cover[static_cast<size_t>(y * w + x)];
    int compared = 0;
    for (const AiTileWindow& win : windows)
        for (int y = win.y; y < win.y + win.height; ++y)
            for (int x = win.x; x < win.x + win.width; ++x) {
                // One pixel inside the tile's inner edges; raster borders pad the same way in both runs.
                const bool insideX = (x > win.x || win.x == 0) && (x < win.x + win.width - 1 || win.x + win.width == w);
                const bool insideY = (y > win.y || win.y == 0) && (y < win.y + win.height - 1 || win.y + win.height == h);
                if (cover[static_cast<size_t>(y * w + x)] != 1 || !insideX || !insideY)
                    continue;
                for (int k = 0; k < 2; ++k)
                    ASSERT_NEAR(floats(r.data)[k * w * h + y * w + x], expected[k * w * h + y * w + x], 1e-5);
                ++compared;
            }
    EXPECT_GT(compared, w * h / 3);
}

TEST_F(AiRasterInference, ConstantModelAndSixTilesInOrder)
{
    const QString path = raster("big.tif", 1000, 600, 3, [](int, int, int) { return 1.0f; });
    QList<AiRasterInferenceProgress> reports;
    const AiRasterInferenceResult r = AiRasterInferenceExecutor::run(
        request("constant.onnx", path), [&](const AiRasterInferenceProgress& p) { reports.append(p); });
    ASSERT_EQ(reports.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(reports[i].completedTiles, i + 1);
        EXPECT_EQ(reports[i].totalTiles, 6);
        EXPECT_EQ(reports[i].percent, (i + 1) * 100 / 6);
        EXPECT_EQ(reports[i].message, QStringLiteral("Processed AI tile %1 of 6.").arg(i + 1));
    }
    EXPECT_EQ(r.processedTiles, 6);
    ASSERT_EQ(r.bandCount, 1);
    for (qsizetype i = 0; i < 1000 * 600; ++i)
        ASSERT_NEAR(floats(r.data)[i], 2.5f, 1e-5);
}

TEST_F(AiRasterInference, SmallRasterComesBackThroughIdentity)
{
    const QString path = raster("small.tif", 300, 200);
    const AiRasterInferenceResult r = AiRasterInferenceExecutor::run(request("identity_dynamic.onnx", path));
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 200);
    EXPECT_EQ(r.processedTiles, 1);
    ASSERT_EQ(r.bandCount, 3);
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                ASSERT_EQ(floats(r.data)[(b * 200 + y) * 300 + x], pattern(b, x, y));
    EXPECT_EQ(r.geoTransform, (QList<double>{500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0}));
    EXPECT_TRUE(r.projectionWkt.contains(QStringLiteral("32632")));
}

TEST_F(AiRasterInference, ClassMasks)
{
    // Pixel (0,0): bands tie at the top, (1,0): bands 2 and 3 tie, (2,0): band 3 wins.
    const float values[3][3] = {{5, 1, 1}, {5, 7, 1}, {2, 7, 9}};
    const QString path = raster("mask.tif", 3, 1, 3, [&](int b, int x, int) { return values[b][x]; });
    AiRasterInferenceRequest argmax = request("identity_dynamic.onnx", path, {8, 8, 2, 2});
    argmax.outputMode = 1;
    const AiRasterInferenceResult mask = AiRasterInferenceExecutor::run(argmax);
    EXPECT_EQ(mask.bandCount, 1);
    EXPECT_EQ(mask.dataType, AiTensorDataType::Int32);
    EXPECT_EQ(ints(mask.data), (QList<int>{0, 1, 2}));
    argmax.outputMode = 2;
    EXPECT_EQ(AiRasterInferenceExecutor::run(argmax).data, mask.data);
    argmax.outputMode = 0;
    const AiRasterInferenceResult bands = AiRasterInferenceExecutor::run(argmax);
    EXPECT_EQ(bands.bandCount, 3);
    EXPECT_EQ(bands.dataType, AiTensorDataType::Float32);

    // One sigmoid channel thresholded at 0.5: 1 where the input is 0 or more.
    const QString signs = raster("signs.tif", 4, 1, 3, [](int, int x, int) { return x * 1.0f - 1.5f + (x == 2 ? -0.5f : 0.0f); });
    AiRasterInferenceRequest sigmoid = request("identity_dynamic.onnx", signs, {8, 8, 2, 2});
    sigmoid.outputMode = 1;
    sigmoid.outputDecoder.id = QStringLiteral("p");
    sigmoid.outputDecoder.activation = QStringLiteral("sigmoid");
    sigmoid.outputDecoder.options.insert(QStringLiteral("channel"), 0);
    const AiRasterInferenceResult thresholded = AiRasterInferenceExecutor::run(sigmoid);
    // Inputs -1.5, -0.5, 0.0, 1.5.
    EXPECT_EQ(ints(thresholded.data), (QList<int>{0, 0, 1, 1}));
}

TEST_F(AiRasterInference, Normalisation)
{
    const QString path = raster("norm.tif", 5, 4, 3, [](int b, int x, int y) { return static_cast<float>(b * 100 + y * 5 + x); });
    AiRasterInferenceRequest r = request("identity_dynamic.onnx", path, {8, 8, 2, 2});
    r.normalization.mean = {10.0};
    r.normalization.scale = 2.0;
    r.normalization.standardDeviation = {4.0, 2.0, 1.0};
    const AiRasterInferenceResult out = AiRasterInferenceExecutor::run(r);
    const double deviations[3] = {4.0, 2.0, 1.0};
    for (int b = 0; b < 3; ++b)
        for (int p = 0; p < 20; ++p)
            ASSERT_NEAR(floats(out.data)[b * 20 + p], ((b * 100 + p) * 2.0 - 10.0) / deviations[b], 1e-4);

    r.normalization = {};
    r.normalization.mean = {0.5, 0.5};
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::run(r); }),
              "AI normalization channel count does not match the selected raster bands.");
    r.normalization = {};
    r.normalization.standardDeviation = {1.0, 0.0, 1.0};
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::run(r); }), "AI normalization standard deviation cannot be zero.");
}

TEST_F(AiRasterInference, CancellationBeforeTheModelLoads)
{
    const QString path = raster("c.tif", 20, 20);
    AiRasterInferenceRequest r = request("pointwise.onnx", path);
    Vantrel::Core::Operations::OperationCancellationSource source;
    r.operationContext.cancellationToken = source.token();
    source.cancel();
    r.modelPath = dir.filePath(QStringLiteral("not-a-model.onnx")); // never loaded
    QList<AiRasterInferenceProgress> reports;
    const AiRasterInferenceResult out =
        AiRasterInferenceExecutor::run(r, [&](const AiRasterInferenceProgress& p) { reports.append(p); });
    EXPECT_TRUE(out.cancelled);
    EXPECT_TRUE(out.provenance.cancelled);
    EXPECT_TRUE(out.provenance.modelSha256.isEmpty());
    EXPECT_EQ(out.processedTiles, 0);
    EXPECT_EQ(out.bandCount, 0);
    EXPECT_TRUE(out.data.isEmpty());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].completedTiles, 0);
    EXPECT_EQ(reports[0].totalTiles, 0);
    EXPECT_EQ(reports[0].percent, 0);
    EXPECT_EQ(reports[0].message, QStringLiteral("AI raster inference cancelled."));
}

TEST_F(AiRasterInference, CancellationAfterTwoOfFiveTiles)
{
    const QString path = raster("five.tif", 80, 16);
    AiRasterInferenceRequest r = request("pointwise.onnx", path, {16, 16, 0, 0});
    bool stop = false;
    r.cancellationRequested = [&] { return stop; };
    QList<AiRasterInferenceProgress> reports;
    const AiRasterInferenceResult out = AiRasterInferenceExecutor::run(r, [&](const AiRasterInferenceProgress& p) {
        reports.append(p);
        stop = p.completedTiles == 2;
    });
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.processedTiles, 2);
    EXPECT_TRUE(out.data.isEmpty());
    EXPECT_EQ(out.bandCount, 0);
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[2].completedTiles, 2);
    EXPECT_EQ(reports[2].totalTiles, 5);
    EXPECT_EQ(reports[2].percent, 40);
    EXPECT_EQ(reports[2].message, QStringLiteral("AI raster inference cancelled."));
}

TEST_F(AiRasterInference, IsolatedRunsAndCancellationFromAnotherThread)
{
    const QString path = raster("iso.tif", 64, 64);
    AiRasterInferenceRequest r = request("pointwise.onnx", path, {16, 16, 0, 0});
    const AiRasterInferenceResult iso = AiRasterInferenceExecutor::runIsolated(r);
    EXPECT_TRUE(iso.isolatedWorker);
    EXPECT_FALSE(AiRasterInferenceExecutor::run(r).isolatedWorker);
    EXPECT_NE(iso.workerThreadId, threadHash(static_cast<std::uint32_t>(gettid())));
    EXPECT_EQ(AiRasterInferenceExecutor::run(r).workerThreadId, threadHash(static_cast<std::uint32_t>(gettid())));
    EXPECT_GE(iso.workerThreadId, 0);

    Vantrel::Core::Operations::OperationCancellationSource source;
    r.operationContext.cancellationToken = source.token();
    std::atomic<bool> started{false};
    std::thread canceller([&] {
        while (!started)
            std::this_thread::yield();
        source.cancel();
    });
    std::atomic<bool> cancelledSeen{false};
    const AiRasterInferenceResult out = AiRasterInferenceExecutor::runIsolated(r, [&](const AiRasterInferenceProgress& p) {
        started = true;
        // Hold the worker until the other thread's cancel has landed.
        while (p.completedTiles < p.totalTiles && !r.operationContext.isCancellationRequested())
            std::this_thread::yield();
        cancelledSeen = true;
    });
    canceller.join();
    EXPECT_TRUE(cancelledSeen);
    EXPECT_TRUE(out.cancelled);
    EXPECT_LT(out.processedTiles, 16);

    AiRasterInferenceRequest bad = request("pointwise.onnx", path);
    bad.bands = {4};
    try {
        AiRasterInferenceExecutor::runIsolated(bad);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "AI raster input band is outside the dataset band range.");
    }
}

TEST_F(AiRasterInference, ResourceChecks)
{
    const int w = 40, h = 30;
    const QString path = raster("res.tif", w, h);
    const AiTileOptions tiling{16, 16, 4, 4};
    AiRasterInferenceRequest r = request("pointwise.onnx", path, tiling);
    const std::int64_t plane = 4LL * w * h;
    const std::int64_t tile = 4LL * 3 * 16 * 16;
    const std::int64_t firstTile = tile + tile + plane + 3 * plane;
    struct Mode
    {
        int outputMode;
        std::int64_t output;
    };
    for (const Mode m : {Mode{0, 3 * plane}, Mode{1, plane}}) {
        r.outputMode = m.outputMode;
        const AiRasterInferenceResult out = AiRasterInferenceExecutor::run(r);
        EXPECT_EQ(out.peakMemoryBytes, std::max(firstTile, firstTile + m.output)) << m.outputMode;
        EXPECT_EQ(out.provenance.peakMemoryBytes, out.peakMemoryBytes);
    }

    // A budget just below each check point's figure stops the run there.
    r.outputMode = 0;
    QList<std::int64_t> denied;
    r.operationContext.resourceDecisionCallback = [&](const auto& decision) {
        if (!decision.allowed)
            denied.append(static_cast<std::int64_t>(decision.observed));
    };
    // plane + tile is the early look at the first tile's figure, before its input is read.
    for (const std::int64_t limit : {plane - 1, plane + tile - 1, firstTile - 1, firstTile + 3 * plane - 1}) {
        r.operationContext.resourceBudget.maximumMemoryBytes = limit;
        const std::string error = errorOf([&] { AiRasterInferenceExecutor::run(r); });
        EXPECT_EQ(error.rfind("[resource_policy.", 0), 0u) << error;
    }
    EXPECT_EQ(denied, (QList<std::int64_t>{plane, plane + tile, firstTile, firstTile + 3 * plane}));
}
