#include "ai/runtime/AiInferenceInterrupted.h"
#include "ai/runtime/AiSha256.h"
#include "ai/vision/SamPreparedRaster.h"
#include "ai/vision/SamRasterBudget.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace Vantrel::AI {
namespace {

using Testing::errorOf;

// A GeoTIFF with the given bands (GDAL type, colour tags) whose values come from value(band, x, y).
void samRasterTestWrite(const QString& path, int width, int height, GDALDataType type,
                        const std::vector<GDALColorInterp>& tags,
                        const std::function<double(int, int, int)>& value, bool perDatasetMask = false,
                        const std::function<bool(int, int)>& maskValid = {})
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), width, height,
                                 static_cast<int>(tags.size()), type, nullptr);
    ASSERT_NE(ds, nullptr);
    double g[6] = {1000.0, 2.0, 0.0, 5000.0, 0.0, -2.0};
    GDALSetGeoTransform(ds, g);
    std::vector<double> row(static_cast<std::size_t>(width));
    for (int b = 1; b <= static_cast<int>(tags.size()); ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        GDALSetRasterColorInterpretation(band, tags[static_cast<std::size_t>(b - 1)]);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                row[static_cast<std::size_t>(x)] = value(b, x, y);
            ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float64, 0, 0), CE_None);
        }
    }
    if (perDatasetMask) {
        ASSERT_EQ(GDALCreateDatasetMaskBand(ds, GMF_PER_DATASET), CE_None);
        GDALRasterBandH mask = GDALGetMaskBand(GDALGetRasterBand(ds, 1));
        std::vector<unsigned char> bytes(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                bytes[static_cast<std::size_t>(x)] = maskValid(x, y) ? 255 : 0;
            ASSERT_EQ(GDALRasterIO(mask, GF_Write, 0, y, width, 1, bytes.data(), width, 1, GDT_Byte, 0, 0), CE_None);
        }
    }
    GDALClose(ds);
}

const std::vector<GDALColorInterp> kSamRasterTestRgb{GCI_RedBand, GCI_GreenBand, GCI_BlueBand};

class SamRasterPreparationTest : public ::testing::Test
{
protected:
    QString pathFor(const char* name) const { return m_dir.path() + QLatin1Char('/') + QString::fromLatin1(name); }

    // A small RGB Byte raster: red = x, green = y, blue = band constant 200.
    QString rgbRaster(const char* name, int width = 16, int height = 8) const
    {
        const QString path = pathFor(name);
        samRasterTestWrite(path, width, height, GDT_Byte, kSamRasterTestRgb, [](int b, int x, int y) {
            return b == 1 ? x % 256 : b == 2 ? y % 256 : 200;
        });
        return path;
    }

    SamPreparedRaster prepare(const QString& path, const AiSamRasterOptions& options = {},
                              const SamRaster::Budget* budget = nullptr) const
    {
        return prepareSamRaster(path, 67108864, options, budget, 0, 0);
    }

    QTemporaryDir m_dir;
};

TEST_F(SamRasterPreparationTest, BudgetChecksAndRunControl)
{
    AiSamExecutionOptions bad;
    bad.deadlineMilliseconds = -1;
    EXPECT_EQ(errorOf([&] { SamRaster::Budget(bad, {}); }), "Invalid SAM3 execution budget.");
    bad.deadlineMilliseconds = 0;
    bad.workingBufferBytes = 0;
    EXPECT_EQ(errorOf([&] { SamRaster::Budget(bad, {}); }), "Invalid SAM3 execution budget.");

    // Cancellation is asked first, at construction already.
    AiSamExecutionOptions late;
    late.deadlineMilliseconds = 1;
    EXPECT_EQ(errorOf([&] { SamRaster::Budget(late, [] { return true; }); }), "AI inference cancelled.");

    const SamRaster::Budget unbounded(AiSamExecutionOptions{}, {});
    EXPECT_FALSE(static_cast<bool>(unbounded.runControl().cancellationRequested));
    EXPECT_EQ(unbounded.runControl().deadlineMilliseconds, 0);

    bool cancel = false;
    const SamRaster::Budget cancellable(AiSamExecutionOptions{}, [&] { return cancel; });
    const AiRunControl control = cancellable.runControl();
    ASSERT_TRUE(static_cast<bool>(control.cancellationRequested));
    EXPECT_FALSE(control.cancellationRequested());
    cancel = true;
    try {
        control.cancellationRequested();
        ADD_FAILURE() << "no interruption";
    } catch (const AiInferenceInterrupted& e) {
        EXPECT_EQ(e.reason(), AiInferenceStopReason::Cancelled);
    }

    // A 1 ms budget that has run out stops the preparation at its first check.
    const SamRaster::Budget expired(late, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(errorOf([&] { prepare(pathFor("absent.tif"), {}, &expired); }), "AI inference deadline exceeded.");
}

TEST_F(SamRasterPreparationTest, OptionChecks)
{
    const QString path = rgbRaster("options.tif");
    struct Case
    {
        const char* name;
        std::function<void(AiSamRasterOptions&)> change;
        const char* message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {"fill -1", [](AiSamRasterOptions& o) { o.invalidPixelFill = -1; }, "SAM3 invalid pixel fill must be 0..255."},
        {"fill 256", [](AiSamRasterOptions& o) { o.invalidPixelFill = 256; }, "SAM3 invalid pixel fill must be 0..255."},
        {"fill 0", [](AiSamRasterOptions& o) { o.invalidPixelFill = 0; }, "no error"},
        {"fill 255", [](AiSamRasterOptions& o) { o.invalidPixelFill = 255; }, "no error"},
        {"fraction nan", [=](AiSamRasterOptions& o) { o.minimumValidFraction = nan; }, "Invalid SAM3 valid-pixel fraction."},
        {"fraction 1.5", [](AiSamRasterOptions& o) { o.minimumValidFraction = 1.5; }, "Invalid SAM3 valid-pixel fraction."},
        {"minimums only", [](AiSamRasterOptions& o) { o.minimums = {0, 0, 0}; },
         "SAM3 display ranges require three minimums and maximums."},
        {"two ranges", [](AiSamRasterOptions& o) { o.minimums = {0, 0}; o.maximums = {1, 1}; },
         "SAM3 display ranges require three minimums and maximums."},
        {"equal bounds", [](AiSamRasterOptions& o) { o.minimums = {0, 5, 0}; o.maximums = {1, 5, 1}; },
         "Invalid SAM3 display range."},
        {"infinite span", [](AiSamRasterOptions& o) { o.minimums = {-1e308, 0, 0}; o.maximums = {1e308, 1, 1}; },
         "Invalid SAM3 display range."},
        {"infinite bound", [=](AiSamRasterOptions& o) { o.minimums = {0, 0, 0}; o.maximums = {inf, 1, 1}; },
         "Invalid SAM3 display range."},
        {"window outside", [](AiSamRasterOptions& o) { o.window = AiTileWindow{0, 0, 10, 0, 7, 8}; },
         "SAM3 window is outside the raster."},
        {"window negative", [](AiSamRasterOptions& o) { o.window = AiTileWindow{0, 0, -1, 0, 4, 4}; },
         "SAM3 window is outside the raster."},
        {"window empty", [](AiSamRasterOptions& o) { o.window = AiTileWindow{0, 0, 0, 0, 0, 4}; },
         "SAM3 window is outside the raster."},
        {"two bands", [](AiSamRasterOptions& o) { o.bands = {1, 2}; }, "SAM3 requires exactly three RGB band indices."},
        {"band 4", [](AiSamRasterOptions& o) { o.bands = {1, 2, 4}; }, "SAM3 band index is outside the dataset."},
        {"band 0", [](AiSamRasterOptions& o) { o.bands = {0, 2, 3}; }, "SAM3 band index is outside the dataset."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiSamRasterOptions options;
        c.change(options);
        EXPECT_EQ(errorOf([&] { prepare(path, options); }), c.message);
    }
    EXPECT_EQ(errorOf([&] { prepare(pathFor("absent.tif")); }), "Cannot open SAM3 raster.");
    EXPECT_EQ(errorOf([&] { prepareSamRaster(path, 127, {}, nullptr, 0, 0); }),
              "Raster exceeds the SAM3 interactive pixel limit; use a smaller window.");
}

TEST_F(SamRasterPreparationTest, ReadsTaggedBandsWindowAndGeoreference)
{
    const QString path = rgbRaster("rgb.tif");
    AiSamRasterOptions options;
    options.window = AiTileWindow{3, 4, 2, 1, 5, 6};
    const SamPreparedRaster r = prepare(path, options);
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.height, 6);
    EXPECT_EQ(r.window.column, 3);
    EXPECT_EQ(r.validPixelCount, 30);
    EXPECT_EQ(r.validity, QByteArray(30, '\1'));
    // Pixel (1, 2) of the window is raster (3, 3).
    const qint64 at = (2 * 5 + 1) * 3;
    EXPECT_EQ(static_cast<unsigned char>(r.rgb[at]), 3);
    EXPECT_EQ(static_cast<unsigned char>(r.rgb[at + 1]), 3);
    EXPECT_EQ(static_cast<unsigned char>(r.rgb[at + 2]), 200);
    EXPECT_EQ(r.geoTransform, (QList<double>{1004.0, 2.0, 0.0, 4998.0, 0.0, -2.0}));
    EXPECT_EQ(r.workingBytes, 6 * 3024 + 30 * 17 + 12192768);

    // Blue, green, red band order with no explicit bands: red is band 3.
    const QString bgr = pathFor("bgr.tif");
    samRasterTestWrite(bgr, 4, 4, GDT_Byte, {GCI_BlueBand, GCI_GreenBand, GCI_RedBand},
                       [](int b, int, int) { return b * 10; });
    const SamPreparedRaster swapped = prepare(bgr);
    EXPECT_EQ(static_cast<unsigned char>(swapped.rgb[0]), 30);
    EXPECT_EQ(static_cast<unsigned char>(swapped.rgb[1]), 20);
    EXPECT_EQ(static_cast<unsigned char>(swapped.rgb[2]), 10);

    const QString untagged = pathFor("untagged.tif");
    samRasterTestWrite(untagged, 4, 4, GDT_Byte, {GCI_Undefined, GCI_Undefined, GCI_Undefined},
                       [](int b, int, int) { return b; });
    EXPECT_EQ(errorOf([&] { prepare(untagged); }), "SAM3 requires RGB color tags or an explicit three-band mapping.");
    AiSamRasterOptions explicitBands;
    explicitBands.bands = {3, 1, 2};
    const SamPreparedRaster mapped = prepare(untagged, explicitBands);
    EXPECT_EQ(mapped.rgb.left(3), QByteArray("\3\1\2", 3));

    // The host working-buffer budget counts the caller's reserves.
    AiSamExecutionOptions small;
    small.workingBufferBytes = 8 * 3024 + 128 * 17 + 12192768 + 100;
    const SamRaster::Budget budget(small, {});
    EXPECT_EQ(errorOf([&] { prepareSamRaster(path, 67108864, {}, &budget, 100, 0); }), "no error");
    EXPECT_EQ(errorOf([&] { prepareSamRaster(path, 67108864, {}, &budget, 100, 1); }),
              "SAM3 window exceeds the host working-buffer budget.");
}

TEST_F(SamRasterPreparationTest, SixteenBitNeedsDisplayRanges)
{
    const QString path = pathFor("uint16.tif");
    samRasterTestWrite(path, 4, 2, GDT_UInt16, kSamRasterTestRgb,
                       [](int, int x, int) { return x == 0 ? 2000 : x == 1 ? 4000 : x == 2 ? 5000 : 0; });
    EXPECT_EQ(errorOf([&] { prepare(path); }),
              "Non-uint8 SAM3 input requires explicit display ranges; complex bands are unsupported.");
    AiSamRasterOptions options;
    options.minimums = {0, 0, 0};
    options.maximums = {4000, 4000, 4000};
    const SamPreparedRaster r = prepare(path, options);
    EXPECT_EQ(static_cast<unsigned char>(r.rgb[0]), 128); // floor(127.5 + 0.5)
    EXPECT_EQ(static_cast<unsigned char>(r.rgb[3]), 255);
    EXPECT_EQ(static_cast<unsigned char>(r.rgb[6]), 255); // clamped
    EXPECT_EQ(static_cast<unsigned char>(r.rgb[9]), 0);

    const QString complex = pathFor("complex.tif");
    samRasterTestWrite(complex, 2, 2, GDT_CFloat32, kSamRasterTestRgb, [](int, int, int) { return 1.0; });
    EXPECT_EQ(errorOf([&] { prepare(complex, options); }),
              "Non-uint8 SAM3 input requires explicit display ranges; complex bands are unsupported.");
}

TEST_F(SamRasterPreparationTest, NanAlphaAndMaskMakePixelsInvalid)
{
    AiSamRasterOptions options;
    options.minimums = {0, 0, 0};
    options.maximums = {1, 1, 1};
    options.invalidPixelFill = 9;
    const QString nan = pathFor("nan.tif");
    samRasterTestWrite(nan, 3, 2, GDT_Float32, kSamRasterTestRgb, [](int b, int x, int y) {
        return (b == 2 && x == 1 && y == 0) ? std::numeric_limits<double>::quiet_NaN() : 1.0;
    });
    const SamPreparedRaster r = prepare(nan, options);
    EXPECT_EQ(r.validPixelCount, 5);
    EXPECT_EQ(r.validity, QByteArray("\1\0\1\1\1\1", 6));
    EXPECT_EQ(r.rgb.mid(3, 3), QByteArray("\t\t\t"));
    EXPECT_EQ(r.rgb.mid(0, 3), QByteArray("\xff\xff\xff"));

    // Band 4 is alpha, outside the three RGB bands.
    const QString alpha = pathFor("alpha.tif");
    samRasterTestWrite(alpha, 3, 1, GDT_Byte, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand},
                       [](int b, int x, int) { return b == 4 ? (x == 2 ? 0 : 255) : 50; });
    const SamPreparedRaster a = prepare(alpha);
    EXPECT_EQ(a.validity, QByteArray("\1\1\0", 3));
    EXPECT_EQ(a.validPixelCount, 2);
    EXPECT_EQ(a.rgb.mid(6, 3), QByteArray("\x7f\x7f\x7f"));

    const QString masked = pathFor("masked.tif");
    samRasterTestWrite(
        masked, 4, 70, GDT_Byte, kSamRasterTestRgb, [](int, int, int) { return 1; }, true,
        [](int x, int y) { return !(x == 3 && y == 66); });
    const SamPreparedRaster m = prepare(masked);
    EXPECT_EQ(m.validPixelCount, 279);
    EXPECT_EQ(m.validity.at(66 * 4 + 3), 0);
}

TEST_F(SamRasterPreparationTest, WindowSideLimit)
{
    const QString wide = pathFor("wide.tif");
    samRasterTestWrite(wide, 32769, 1, GDT_Byte, kSamRasterTestRgb, [](int, int, int) { return 1; });
    AiSamRasterOptions options;
    options.window = AiTileWindow{0, 0, 0, 0, 32768, 1};
    EXPECT_EQ(errorOf([&] { prepare(wide, options); }), "no error");
    options.window = AiTileWindow{0, 0, 0, 0, 32769, 1};
    EXPECT_EQ(errorOf([&] { prepare(wide, options); }),
              "Raster exceeds the SAM3 interactive pixel limit; use a smaller window.");
}

// A prepared window made in memory.
SamPreparedRaster samRasterTestPrepared(int width, int height, const std::function<int(int, int, int)>& value)
{
    SamPreparedRaster r;
    r.width = width;
    r.height = height;
    r.rgb = QByteArray(qint64(width) * height * 3, '\0');
    r.validity = QByteArray(qint64(width) * height, '\1');
    r.validPixelCount = qint64(width) * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                r.rgb[(qint64(y) * width + x) * 3 + c] = static_cast<char>(value(x, y, c));
    return r;
}

float samRasterTestAt(const QByteArray& tensor, int c, int y, int x)
{
    float f = 0;
    std::memcpy(&f, tensor.constData() + ((qint64(c) * 1008 + y) * 1008 + x) * 4, 4);
    return f;
}

TEST_F(SamRasterPreparationTest, IdentityResizeIsExact)
{
    const SamPreparedRaster r = samRasterTestPrepared(1008, 1008, [](int x, int y, int c) { return (x + 3 * y + 7 * c) % 256; });
    const SamResizeWeights w = samResizeWeights(1008);
    EXPECT_EQ(w.precision, 14);
    EXPECT_EQ(w.first[5], 5);
    EXPECT_EQ(w.weights[5].at(0), 16384);
    int checks = 0;
    const QByteArray tensor = samPixelValues(r, [&] { ++checks; });
    EXPECT_EQ(checks, 2 * 32);
    ASSERT_EQ(tensor.size(), 12192768);
    bool exact = true;
    for (int c = 0; c < 3 && exact; ++c)
        for (int y = 0; y < 1008 && exact; ++y)
            for (int x = 0; x < 1008 && exact; ++x) {
                float want = static_cast<float>((x + 3 * y + 7 * c) % 256) / 255.0f;
                want = (want - 0.5f) * 2.0f;
                exact = samRasterTestAt(tensor, c, y, x) == want;
            }
    EXPECT_TRUE(exact);
    EXPECT_EQ(samRasterTestAt(tensor, 0, 0, 0), -1.0f);
    EXPECT_EQ(samRasterTestAt(tensor, 0, 0, 255), 1.0f);
}

TEST_F(SamRasterPreparationTest, FixedPointResizeStaysNearTheDoubleReference)
{
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{300, 2000}, {1500, 37}, {1, 1}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto value = [](int x, int y, int c) { return ((x * 37) ^ (y * 11) ^ (c * 91)) & 255; };
        const SamPreparedRaster r = samRasterTestPrepared(width, height, value);
        const QByteArray tensor = samPixelValues(r, {});
        // The same triangle filter in double precision, with no rounding between the passes.
        const auto weights = [](int n, int i, std::vector<double>& w) {
            const double scale = double(n) / 1008.0;
            const double support = std::max(1.0, scale);
            const double center = (i + 0.5) * scale;
            const int first = std::max(int(center - support + 0.5), 0);
            const int end = std::min(int(center + support + 0.5), n);
            w.assign(std::size_t(n), 0.0);
            double total = 0;
            for (int j = first; j < end; ++j)
                total += (w[std::size_t(j)] = std::max(0.0, 1.0 - std::fabs((j - center + 0.5) / support)));
            for (double& v : w)
                v /= total;
        };
        double worst = 0;
        std::vector<double> wx;
        std::vector<double> wy;
        for (int oy = 0; oy < 1008; oy += 97) {
            weights(height, oy, wy);
            for (int ox = 0; ox < 1008; ox += 89) {
                weights(width, ox, wx);
                for (int c = 0; c < 3; ++c) {
                    double ref = 0;
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; wy[std::size_t(y)] != 0 && x < width; ++x)
                            ref += wy[std::size_t(y)] * wx[std::size_t(x)] * value(x, y, c);
                    const double got = (samRasterTestAt(tensor, c, oy, ox) / 2.0 + 0.5) * 255.0;
                    worst = std::max(worst, std::fabs(got - ref));
                }
            }
        }
        EXPECT_LE(worst, 1.0 + 1e-6);
    }
}

TEST_F(SamRasterPreparationTest, PixelValuesAreBitIdentical)
{
    const SamPreparedRaster r = samRasterTestPrepared(517, 333, [](int x, int y, int c) { return (x * x + y * 7 + c * 50) % 256; });
    const QByteArray first = samPixelValues(r, {});
    EXPECT_EQ(first, samPixelValues(r, {}));
    // Recorded once; the sanitizer (-O1) and optimised builds must give the same bits.
    EXPECT_EQ(AiSha256::ofBytes(first).toStdString(), "12b49a139b0cf393a2e6217d7097a108f91fd678d2337345196833094a525619");
}

TEST_F(SamRasterPreparationTest, ValidityGrid)
{
    const SamRaster::Budget budget(AiSamExecutionOptions{}, {});
    // Every pixel counted valid: no scan, even where the bytes disagree.
    SamPreparedRaster all = samRasterTestPrepared(50, 40, [](int, int, int) { return 0; });
    all.validity.fill('\0');
    EXPECT_EQ(samValidityGrid(all, budget), QByteArray(82944, '\1'));

    // 100 columns: grid column 0 covers window column 0, grid column 287 covers column 99.
    SamPreparedRaster wide = samRasterTestPrepared(100, 288, [](int, int, int) { return 0; });
    wide.validity[0] = 0;          // (0, 0)
    wide.validity[5 * 100 + 99] = 0; // (99, 5)
    wide.validPixelCount -= 2;
    const QByteArray grid = samValidityGrid(wide, budget);
    for (int gx : {0, 1, 2})
        EXPECT_EQ(grid[gx], 0) << gx;
    EXPECT_EQ(grid[3], 1);
    for (int gx : {285, 286, 287})
        EXPECT_EQ(grid[5 * 288 + gx], 0) << gx;
    EXPECT_EQ(grid[5 * 288 + 284], 1);
    EXPECT_EQ(grid[4 * 288 + 287], 1);
    qint64 zeros = 0;
    for (char cell : grid)
        zeros += cell == 0;
    EXPECT_EQ(zeros, 6);
}

} // namespace
} // namespace Vantrel::AI
