#include "ai/runtime/AiInferenceInterrupted.h"
#include "ai/runtime/AiSha256.h"
#include "ai/vision/AiSamTextSession.h"
#include "ai/vision/SamPreparedRaster.h"
#include "support/ai/vision/AiSamTestPackage.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace Vantrel::AI {
namespace {

using Testing::AiSamTestPackage;
using Testing::errorOf;
using Testing::samModelPath;
using Testing::samReadAll;

// Bytes of one embedding of the test vision encoder: 3 x (252^2 + 126^2 + 63^2 + 63^2) floats.
constexpr qint64 kSamTextTestEmbeddingBytes = 3LL * (252 * 252 + 126 * 126 + 63 * 63 + 63 * 63) * 4;

AiSessionOptions samTextTestCpu()
{
    AiSessionOptions options;
    options.provider = AiExecutionProvider::CPU;
    options.intraOpThreads = 1;
    return options;
}

// A Byte RGBA raster 128 x 32: red is 255 left of column 16 (and of column 80, since columns
// 64-127 repeat 0-63), else 0; green and blue follow the column; alpha from the callback.
void samTextTestRaster(const QString& path, const std::function<int(int, int)>& alpha = {})
{
    GDALAllRegister();
    const int bands = alpha ? 4 : 3;
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 128, 32, bands, GDT_Byte,
                                 nullptr);
    ASSERT_NE(ds, nullptr);
    const GDALColorInterp tags[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    std::vector<unsigned char> row(128);
    for (int b = 1; b <= bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        GDALSetRasterColorInterpretation(band, tags[b - 1]);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 128; ++x) {
                const int cx = x % 64;
                row[std::size_t(x)] = static_cast<unsigned char>(
                    b == 1 ? (cx < 16 ? 255 : 0) : b == 2 ? cx * 3 : b == 3 ? 255 - cx * 2 : alpha(x, y));
            }
            ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, y, 128, 1, row.data(), 128, 1, GDT_Byte, 0, 0), CE_None);
        }
    }
    GDALClose(ds);
}

class AiSamTextSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Testing::samAssetsArePinned())
            GTEST_SKIP() << "the build pins other SAM3 asset digests";
        m_raster = m_dir.path() + "/window.tif";
        samTextTestRaster(m_raster);
    }

    QString package(const char* name, const char* visionModel = "sam3_vision_encoder.onnx",
                    const char* decoderModel = "sam3_segment_decoder.onnx") const
    {
        AiSamTestPackage fixture(m_dir.path() + "/" + name);
        fixture.replaceFile("vision_encoder.onnx", samReadAll(samModelPath(visionModel)));
        fixture.replaceFile("decoder.onnx", samReadAll(samModelPath(decoderModel)));
        return fixture.write();
    }

    AiSamTextRequest request(int x = 0, int width = 64) const
    {
        AiSamTextRequest r;
        r.rasterPath = m_raster;
        r.text = "red roof";
        r.rasterOptions.window = AiTileWindow{2, 3, x, 0, width, 32};
        return r;
    }

    QTemporaryDir m_dir;
    QString m_raster;
};

TEST_F(AiSamTextSessionTest, ConstructionChecksLimitsAndPinnedAssets)
{
    for (const auto& limits : std::vector<std::pair<qint64, qint64>>{{-1, 10}, {0, 0}, {0, 67108865}}) {
        EXPECT_EQ(errorOf([&] {
                      AiSamTextSession(m_dir.path() + "/absent.json", samTextTestCpu(), limits.first, limits.second);
                  }),
                  "Invalid SAM3 text cache or raster limit.");
    }
    AiSamTestPackage processor(m_dir.path() + "/processor");
    processor.replaceFile("processor/processor_config.json", "{\"image_processor\": {}}\n");
    EXPECT_EQ(errorOf([&] { AiSamTextSession(processor.write(), samTextTestCpu(), 0, 67108864); }),
              "Unsupported SAM3 text preprocessing profile.");
    AiSamTestPackage tokenizer(m_dir.path() + "/tokenizer");
    tokenizer.replaceFile("processor/tokenizer.json", samReadAll(Testing::samAssetPath("tokenizer.json")) + "\n");
    EXPECT_EQ(errorOf([&] { AiSamTextSession(tokenizer.write(), samTextTestCpu(), 0, 67108864); }),
              "Unsupported SAM3 tokenizer asset; revalidate a new profile before use.");

    AiSamTestPackage good(m_dir.path() + "/good");
    AiSamTextSession session(good.write(), samTextTestCpu(), 0, 67108864);
    EXPECT_EQ(session.packageSha256(),
              AiSha256::ofBytes(QJsonDocument(good.manifest).toJson(QJsonDocument::Compact)).toLatin1());
    const QList<qint64> ids = session.tokenize("red");
    EXPECT_EQ(ids.size(), 32);
    EXPECT_EQ(ids.at(0), 49406);
    EXPECT_EQ(errorOf([&] { session.tokenize(" "); }),
              "SAM3 requires a nonempty plain-text prompt of at most 4096 characters.");
}

TEST_F(AiSamTextSessionTest, SegmentsScoresBoxesAndMasks)
{
    AiSamTextSession session(package("segment"), samTextTestCpu(), 0, 67108864);
    const AiSamTextResult r = session.segment(request());
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 32);
    EXPECT_EQ(r.window.column, 2);
    EXPECT_EQ(r.window.row, 3);
    EXPECT_EQ(r.validPixels, 64 * 32);
    EXPECT_EQ(r.validityMask, QByteArray(64 * 32, '\1'));
    EXPECT_FALSE(r.skipped);
    EXPECT_EQ(r.provider, AiExecutionProvider::CPU);
    EXPECT_EQ(r.candidateCount, 150);
    ASSERT_EQ(r.instances.size(), 100);
    const double presence = 1.0 / (1.0 + std::exp(-4.0));
    EXPECT_DOUBLE_EQ(r.presenceScore, presence);
    EXPECT_EQ(r.instances.at(0).queryIndex, 7);
    EXPECT_DOUBLE_EQ(r.instances.at(0).score, presence / (1.0 + std::exp(-5.0)));
    // Equal scores keep ascending query order.
    for (int i = 1; i < 100; ++i)
        EXPECT_EQ(r.instances.at(i).queryIndex, i <= 7 ? i - 1 : i) << i;
    // Query 7's box reaches past the window on both sides.
    EXPECT_EQ(r.instances.at(0).minimumX, 0.0);
    EXPECT_EQ(r.instances.at(0).maximumX, 64.0);
    EXPECT_DOUBLE_EQ(r.instances.at(0).minimumY, double(0.1f) * 32);
    EXPECT_DOUBLE_EQ(r.instances.at(1).maximumX, double(0.3f) * 64);
    // The mask is the red quarter of the window: grid columns 0-71 of 288.
    const QByteArray& mask = r.instances.at(0).mask;
    ASSERT_EQ(mask.size(), 82944);
    EXPECT_EQ(mask[100 * 288 + 10], 1);
    EXPECT_EQ(mask[100 * 288 + 60], 1);
    EXPECT_EQ(mask[100 * 288 + 90], 0);
    EXPECT_EQ(mask[100 * 288 + 280], 0);
    EXPECT_GT(r.visionEncoderMilliseconds + r.decoderMilliseconds + r.textEncoderMilliseconds, -1);
    EXPECT_GE(r.elapsedMilliseconds, r.visionEncoderMilliseconds);

    AiSamTextRequest loose = request();
    loose.scoreThreshold = 0.0001;
    loose.maximumInstances = 200;
    const AiSamTextResult all = session.segment(loose);
    EXPECT_EQ(all.candidateCount, 200);
    EXPECT_EQ(all.instances.size(), 200);
    AiSamTextRequest strict = request();
    strict.scoreThreshold = 0.9999;
    EXPECT_EQ(session.segment(strict).candidateCount, 0);
}

TEST_F(AiSamTextSessionTest, RequestChecksComeInOrder)
{
    AiSamTextSession session(package("checks"), samTextTestCpu(), 0, 67108864);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double threshold : {0.0, 1.0, nan, inf, -0.5}) {
        AiSamTextRequest r = request();
        r.scoreThreshold = threshold;
        EXPECT_EQ(errorOf([&] { session.segment(r); }), "SAM3 score threshold must be between zero and one.");
    }
    for (const int limit : {0, 201}) {
        AiSamTextRequest r = request();
        r.maximumInstances = limit;
        EXPECT_EQ(errorOf([&] { session.segment(r); }), "SAM3 instance limit must be 1..200.");
    }
    AiSamTextRequest budgetFirst = request();
    budgetFirst.scoreThreshold = 2.0;
    budgetFirst.executionOptions.deadlineMilliseconds = -1;
    EXPECT_EQ(errorOf([&] { session.segment(budgetFirst); }), "Invalid SAM3 execution budget.");
    AiSamTextRequest cancelled = request();
    cancelled.scoreThreshold = 2.0;
    cancelled.maximumInstances = 0;
    cancelled.cancellationRequested = [] { return true; };
    EXPECT_EQ(errorOf([&] { session.segment(cancelled); }), "AI inference cancelled.");
    AiSamTextRequest prompt = request();
    prompt.text = "<|startoftext|>";
    EXPECT_EQ(errorOf([&] { session.segment(prompt); }),
              "SAM3 requires a nonempty plain-text prompt of at most 4096 characters.");
    AiSamTextRequest outside = request(100, 64);
    EXPECT_EQ(errorOf([&] { session.segment(outside); }), "SAM3 window is outside the raster.");
}

TEST_F(AiSamTextSessionTest, EmbeddingCacheIsKeyedByContent)
{
    AiSamTextSession session(package("cache"), samTextTestCpu(), 10 * kSamTextTestEmbeddingBytes, 67108864);
    const AiSamTextResult first = session.segment(request(0));
    EXPECT_FALSE(first.embeddingCacheHit);
    AiSamTextRequest roof = request(0);
    roof.text = "roof";
    const AiSamTextResult second = session.segment(roof);
    EXPECT_TRUE(second.embeddingCacheHit);
    EXPECT_EQ(second.visionEncoderMilliseconds, 0);
    EXPECT_EQ(second.embeddingCacheKey, first.embeddingCacheKey);
    EXPECT_EQ(second.instances.at(0).mask, first.instances.at(0).mask);

    // The key: package digest, "64:32:", RGB bytes, validity bytes.
    const SamPreparedRaster prepared = prepareSamRaster(m_raster, 67108864, request(0).rasterOptions, nullptr, 0, 0);
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(session.packageSha256() + "64:32:" + prepared.rgb + prepared.validity);
    EXPECT_EQ(first.embeddingCacheKey, QString::fromLatin1(key.result().toHex()));

    // Columns 64-127 repeat 0-63: the same pixels elsewhere share the entry.
    const AiSamTextResult elsewhere = session.segment(request(64));
    EXPECT_TRUE(elsewhere.embeddingCacheHit);
    EXPECT_EQ(elsewhere.window.x, 64);

    session.clearEmbeddingCache();
    EXPECT_FALSE(session.segment(request(0)).embeddingCacheHit);
}

TEST_F(AiSamTextSessionTest, CacheLimitsAndEviction)
{
    const QString manifest = package("limits");
    for (const qint64 limit : {qint64(0), kSamTextTestEmbeddingBytes - 1}) {
        SCOPED_TRACE(limit);
        AiSamTextSession session(manifest, samTextTestCpu(), limit, 67108864);
        session.segment(request(0));
        EXPECT_FALSE(session.segment(request(0)).embeddingCacheHit);
    }
    AiSamTextSession two(manifest, samTextTestCpu(), 2 * kSamTextTestEmbeddingBytes, 67108864);
    // P, Q, P, R: Q is the least recently used and goes.
    EXPECT_FALSE(two.segment(request(0, 32)).embeddingCacheHit);
    EXPECT_FALSE(two.segment(request(8, 32)).embeddingCacheHit);
    EXPECT_TRUE(two.segment(request(0, 32)).embeddingCacheHit);
    EXPECT_FALSE(two.segment(request(16, 32)).embeddingCacheHit);
    EXPECT_TRUE(two.segment(request(0, 32)).embeddingCacheHit);
    EXPECT_TRUE(two.segment(request(16, 32)).embeddingCacheHit);
    EXPECT_FALSE(two.segment(request(8, 32)).embeddingCacheHit);
}

TEST_F(AiSamTextSessionTest, InvalidPixelsSkipOrMaskTheWindow)
{
    // Alpha: nothing valid in columns 0-63 of row 0... right half of the first window invalid.
    const QString alpha = m_dir.path() + "/alpha.tif";
    samTextTestRaster(alpha, [](int x, int y) { return (x >= 32 && x < 64) || (x == 5 && y == 20) || x >= 64 ? 0 : 255; });
    AiSamTextSession session(package("invalid"), samTextTestCpu(), 10 * kSamTextTestEmbeddingBytes, 67108864);

    AiSamTextRequest none = request(64);
    none.rasterPath = alpha;
    const AiSamTextResult skipped = session.segment(none);
    EXPECT_TRUE(skipped.skipped);
    EXPECT_TRUE(skipped.instances.isEmpty());
    EXPECT_TRUE(skipped.embeddingCacheKey.isEmpty());
    EXPECT_EQ(skipped.visionEncoderMilliseconds + skipped.textEncoderMilliseconds + skipped.decoderMilliseconds, 0);
    EXPECT_EQ(skipped.validPixels, 0);

    // The first window has 32 x 32 - 1 valid pixels of 64 x 32.
    AiSamTextRequest half = request(0);
    half.rasterPath = alpha;
    half.rasterOptions.minimumValidFraction = (32.0 * 32.0 - 1.0) / (64.0 * 32.0);
    const AiSamTextResult segmented = session.segment(half);
    EXPECT_FALSE(segmented.skipped);
    EXPECT_EQ(segmented.validPixels, 32 * 32 - 1);
    // Red and valid at grid column 10; the cell over the invalid pixel (5, 20) is 0 though red.
    const QByteArray& mask = segmented.instances.at(0).mask;
    EXPECT_EQ(mask[100 * 288 + 10], 1);
    EXPECT_EQ(mask[(20 * 288 / 32) * 288 + 5 * 288 / 64], 0);
    EXPECT_EQ(mask[100 * 288 + 200], 0);
    half.rasterOptions.minimumValidFraction = std::nextafter(half.rasterOptions.minimumValidFraction, 1.0);
    EXPECT_TRUE(session.segment(half).skipped);
    // The skipped calls left the cache alone.
    half.rasterOptions.minimumValidFraction = 0;
    EXPECT_TRUE(session.segment(half).embeddingCacheHit);
}

TEST_F(AiSamTextSessionTest, DecoderOutputChecks)
{
    AiSamTextSession session(package("q100", "sam3_vision_encoder.onnx", "sam3_segment_decoder_q100.onnx"),
                             samTextTestCpu(), 0, 67108864);
    EXPECT_EQ(errorOf([&] { session.segment(request()); }), "SAM3 text decoder shape mismatch.");

    const auto tensor = [](AiTensorDataType type, QList<std::int64_t> shape) {
        AiTensor t;
        t.dataType = type;
        t.shape = shape;
        t.data = QByteArray(t.expectedByteSize(), '\0');
        return t;
    };
    const AiTensorDataType f32 = AiTensorDataType::Float32;
    QList<AiTensor> good{tensor(f32, {1, 200, 288, 288}), tensor(f32, {1, 200, 4}), tensor(f32, {1, 200}),
                         tensor(f32, {1, 1}), tensor(f32, {1, 1, 288, 288})};
    EXPECT_EQ(errorOf([&] { checkSamTextDecoderOutputs(good); }), "no error");
    EXPECT_EQ(errorOf([&] { checkSamTextDecoderOutputs(good.first(4)); }), "SAM3 text decoder shape mismatch.");
    QList<AiTensor> wide = good;
    wide[3] = tensor(f32, {1, 2});
    EXPECT_EQ(errorOf([&] { checkSamTextDecoderOutputs(wide); }), "SAM3 text decoder shape mismatch.");
    QList<AiTensor> doubles = good;
    doubles[4] = tensor(AiTensorDataType::Float64, {1, 1, 288, 288});
    EXPECT_EQ(errorOf([&] { checkSamTextDecoderOutputs(doubles); }), "SAM3 text decoder type mismatch.");

    EXPECT_EQ(errorOf([] { samSigmoid(std::numeric_limits<float>::quiet_NaN()); }), "Nonfinite SAM3 score.");
    EXPECT_EQ(errorOf([] { samSigmoid(-std::numeric_limits<float>::infinity()); }), "Nonfinite SAM3 score.");
    EXPECT_EQ(samSigmoid(1000.0f), samSigmoid(80.0f));
    EXPECT_DOUBLE_EQ(samSigmoid(0.0f), 0.5);
}

TEST_F(AiSamTextSessionTest, DeadlineDuringTheVisionEncoderReleasesTheSession)
{
    AiSamTextSession session(package("slow", "sam3_vision_encoder_slow.onnx"), samTextTestCpu(), 0, 67108864);
    AiSamTextRequest late = request();
    late.executionOptions.deadlineMilliseconds = 100;
    EXPECT_EQ(errorOf([&] { session.segment(late); }), "AI inference deadline exceeded.");
    const AiSamTextResult next = session.segment(request());
    EXPECT_EQ(next.candidateCount, 150);
    // The encoder is slow enough for the deadline to have fallen inside its run.
    RecordProperty("visionEncoderMilliseconds", std::to_string(next.visionEncoderMilliseconds));
}

TEST_F(AiSamTextSessionTest, AWaitingCallerCanBeCancelled)
{
    AiSamTextSession session(package("threads", "sam3_vision_encoder_slow.onnx"), samTextTestCpu(), 0, 67108864);
    std::atomic<bool> firstInside{false};
    std::string firstError = "not run";
    std::thread first([&] {
        AiSamTextRequest r = request();
        // The budget is asked again once the session is held, while preparing the window.
        std::atomic<int> calls{0};
        r.cancellationRequested = [&] {
            if (++calls > 3)
                firstInside = true;
            return false;
        };
        firstError = errorOf([&] { session.segment(r); });
    });
    while (!firstInside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AiSamTextRequest waiting = request();
    waiting.rasterPath = m_dir.path() + "/never-read.tif";
    const auto start = std::chrono::steady_clock::now();
    waiting.cancellationRequested = [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(50); };
    EXPECT_EQ(errorOf([&] { session.segment(waiting); }), "AI inference cancelled.");
    first.join();
    EXPECT_EQ(firstError, "no error");
}

} // namespace
} // namespace Vantrel::AI
