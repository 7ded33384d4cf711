#include "globe/tiles/LercElevation.h"

#include "support/LercTestWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace GR = Vantrel3D::GlobeRuntime;
namespace LW = LercTestWriter;

namespace {

const QString kLercSizeText = QStringLiteral("Invalid LERC tile size");
const QString kLercShapeText = QStringLiteral("Expected a single-band 256/257 pixel LERC elevation tile");
const QString kLercDecodeText = QStringLiteral("LERC decompression failed");

struct LercPixel {
    std::uint32_t code;
    int alpha;
};

LercPixel lercPixelAt(const QImage& image, int i, int j)
{
    const uchar* px = image.constScanLine(j) + i * 4;
    return {(std::uint32_t(px[0]) << 16) | (std::uint32_t(px[1]) << 8) | px[2], px[3]};
}

// The expected code, written out independently of the library's helper.
std::uint32_t lercExpectedCode(double height)
{
    const long long v = std::llround((height + 32768.0) * 256.0);
    return std::uint32_t(std::clamp(v, 0LL, 16777215LL));
}

QByteArray lercBlob(const LW::Grid& grid)
{
    QByteArray blob = LW::encode(grid);
    EXPECT_FALSE(blob.isEmpty()) << "liblerc refused the test grid";
    return blob;
}

QByteArray lercFlat(int size, double height, LW::SampleType type = LW::SampleType::Float)
{
    return lercBlob(LW::grid(size, size, [height](int, int) { return height; }, type));
}

// Heights on multiples of 1/8 m, so sums and means stay exact in doubles.
double lercRampHeight(int c, int r)
{
    return (c * 37 + r * 11) % 5000 * 0.125 - 200.0;
}

QImage lercDecode(const QByteArray& blob, QString& error)
{
    error = QStringLiteral("stale");
    return GR::decodeLercElevation(blob, error);
}

} // namespace

TEST(LercElevationTest, SizeLimits)
{
    QString error;
    EXPECT_TRUE(lercDecode(QByteArray(), error).isNull());
    EXPECT_EQ(error, kLercSizeText);
    EXPECT_TRUE(lercDecode(QByteArray(8388609, '\0'), error).isNull());
    EXPECT_EQ(error, kLercSizeText);

    // Exactly 8 MiB passes the size check: a flat tile followed by zero padding still decodes.
    QByteArray padded = lercFlat(256, 100.0);
    padded.append(QByteArray(8388608 - padded.size(), '\0'));
    ASSERT_EQ(padded.size(), 8388608);
    const QImage image = lercDecode(padded, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(image.isNull());

    // 8 MiB of garbage gets past the size check and fails on its shape.
    EXPECT_TRUE(lercDecode(QByteArray(8388608, 'x'), error).isNull());
    EXPECT_EQ(error, kLercShapeText);
}

TEST(LercElevationTest, FlatTileOfEveryType)
{
    const LW::SampleType types[] = {LW::SampleType::Int16, LW::SampleType::Int32, LW::SampleType::Float,
        LW::SampleType::Double};
    for (const LW::SampleType type : types) {
        SCOPED_TRACE(int(type));
        QString error;
        const QImage image = lercDecode(lercFlat(256, 100.0, type), error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(image.size(), QSize(256, 256));
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
        int wrong = 0;
        for (int j = 0; j < 256; ++j) {
            for (int i = 0; i < 256; ++i) {
                const LercPixel px = lercPixelAt(image, i, j);
                if (px.code != 8414208u || px.alpha != 255)
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(LercElevationTest, GridOf256MapsSamplesToPixels)
{
    QString error;
    const QImage image = lercDecode(lercBlob(LW::grid(256, 256, lercRampHeight)), error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    int wrong = 0;
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) {
            const LercPixel px = lercPixelAt(image, i, j);
            if (px.code != lercExpectedCode(lercRampHeight(i, j)) || px.alpha != 255)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(LercElevationTest, GridOf257AveragesTheFourCorners)
{
    QString error;
    const QImage image = lercDecode(lercBlob(LW::grid(257, 257, lercRampHeight)), error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    int wrong = 0;
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) {
            const double mean = (lercRampHeight(i, j) + lercRampHeight(i + 1, j) + lercRampHeight(i, j + 1)
                                    + lercRampHeight(i + 1, j + 1))
                / 4.0;
            const LercPixel px = lercPixelAt(image, i, j);
            if (px.code != lercExpectedCode(mean) || px.alpha != 255)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(LercElevationTest, OtherShapesAreRefused)
{
    struct ShapeCase {
        const char* name;
        int columns, rows, bands, valuesPerPixel;
    };
    const ShapeCase cases[] = {
        {"512 x 512", 512, 512, 1, 1},
        {"256 x 257", 256, 257, 1, 1},
        {"257 x 256", 257, 256, 1, 1},
        {"255 x 255", 255, 255, 1, 1},
        {"two bands", 256, 256, 2, 1},
        {"two values per pixel", 256, 256, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LW::Grid grid;
        grid.columns = c.columns;
        grid.rows = c.rows;
        grid.bands = c.bands;
        grid.valuesPerPixel = c.valuesPerPixel;
        grid.values.assign(std::size_t(c.columns) * c.rows * c.bands * c.valuesPerPixel, 100.0);
        QString error;
        EXPECT_TRUE(lercDecode(lercBlob(grid), error).isNull());
        EXPECT_EQ(error, kLercShapeText);
    }
}

TEST(LercElevationTest, UnusableSamplesAreIgnored)
{
    struct IgnoredCase {
        const char* name;
        double value;  // written into the ignored samples; NaN with masked = false
        bool masked;
    };
    const IgnoredCase cases[] = {
        {"masked", 100.0, true},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), false},
        {"infinite", std::numeric_limits<double>::infinity(), false},
        {"below -32768", -32769.0, false},
        {"at 32768", 32768.0, false},
        {"above 32768", 40000.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 257 grid of 10 m: the corner (40, 40) alone is ignored, and the four
        // corners (100..101, 100..101) around pixel (100, 100) all are.
        LW::Grid grid = LW::grid(257, 257, [](int, int) { return 10.0; }, LW::SampleType::Double);
        const auto at = [](int c2, int r2) { return std::size_t(r2) * 257 + c2; };
        std::vector<std::size_t> ignored = {at(40, 40), at(100, 100), at(101, 100), at(100, 101), at(101, 101)};
        if (c.masked)
            grid.mask.assign(grid.values.size(), 1);
        for (const std::size_t k : ignored) {
            if (c.masked)
                grid.mask[k] = 0;
            else
                grid.values[k] = c.value;
        }
        // A different height beside the lone ignored corner shows its weight went to the other three.
        grid.values[at(41, 41)] = 22.0;
        const QByteArray blob = LW::encode(grid);
        if (blob.isEmpty()) {
            ADD_FAILURE() << "liblerc cannot encode this case";
            continue;
        }
        QString error;
        const QImage image = lercDecode(blob, error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        const LercPixel hole = lercPixelAt(image, 100, 100);
        EXPECT_EQ(hole.code, 8388608u);
        EXPECT_EQ(hole.alpha, 0);
        const LercPixel around = lercPixelAt(image, 40, 40);
        EXPECT_EQ(around.code, lercExpectedCode((10.0 + 10.0 + 22.0) / 3.0));
        EXPECT_EQ(around.alpha, 255);
        // Pixels touching one ignored corner of the hole keep three samples.
        EXPECT_EQ(lercPixelAt(image, 99, 99).code, lercExpectedCode(10.0));
        EXPECT_EQ(lercPixelAt(image, 99, 99).alpha, 255);
        EXPECT_EQ(lercPixelAt(image, 0, 0).code, lercExpectedCode(10.0));
    }
}

TEST(LercElevationTest, EdgeHeightsOfTheRange)
{
    struct EdgeCase {
        double height;
        std::uint32_t code;
    };
    const EdgeCase cases[] = {
        {-32768.0, 0u},
        {32767.99609375, 16777215u},
        // Just below 32768: the code rounds to 16,777,216 and is clamped.
        {32767.999, 16777215u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        QString error;
        const QImage image = lercDecode(lercFlat(256, c.height, LW::SampleType::Double), error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(lercPixelAt(image, 17, 200).code, c.code);
        EXPECT_EQ(lercPixelAt(image, 17, 200).alpha, 255);
    }
}

TEST(LercElevationTest, AnAllMaskedTileIsTransparent)
{
    LW::Grid grid = LW::grid(256, 256, [](int, int) { return 5.0; });
    grid.mask.assign(grid.values.size(), 0);
    grid.mask[0] = 1;
    QString error;
    const QImage image = lercDecode(lercBlob(grid), error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(lercPixelAt(image, 0, 0).code, lercExpectedCode(5.0));
    EXPECT_EQ(lercPixelAt(image, 0, 0).alpha, 255);
    for (const auto& [i, j] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{255, 255}}) {
        EXPECT_EQ(lercPixelAt(image, i, j).code, 8388608u);
        EXPECT_EQ(lercPixelAt(image, i, j).alpha, 0);
    }
}

TEST(LercElevationTest, CorruptedBlobsFailCleanly)
{
    const QByteArray good = lercBlob(LW::grid(257, 257, lercRampHeight));
    ASSERT_GT(good.size(), 64);
    int decoded = 0;
    int failed = 0;
    const auto check = [&](const QByteArray& bytes) {
        QString error;
        const QImage image = lercDecode(bytes, error);
        if (image.isNull()) {
            EXPECT_TRUE(error == kLercDecodeText || error == kLercShapeText) << error.toStdString();
            ++failed;
        } else {
            EXPECT_TRUE(error.isEmpty());
            EXPECT_EQ(image.size(), QSize(256, 256));
            ++decoded;
        }
    };
    // Truncations at every length class, and bytes flipped through the header and the data.
    for (qsizetype length : {qsizetype(1), qsizetype(8), qsizetype(30), qsizetype(60), good.size() / 2, good.size() - 1})
        check(good.left(length));
    for (qsizetype offset = 0; offset < good.size(); offset += std::max<qsizetype>(1, good.size() / 97)) {
        QByteArray bytes = good;
        bytes[offset] = char(bytes[offset] ^ 0x5a);
        check(bytes);
    }
    EXPECT_GT(failed, 0);
    // A damaged blob that still decodes must at least be a whole tile; nothing more is promised.
    (void)decoded;
}

// Damaged data under a valid checksum reaches liblerc's inner decoders (the
// lossless float path among them, which Debian's build aborts on). Every
// sample type, lossless and lossy: a tile or the decode error, never an abort.
TEST(LercElevationTest, DamagedPayloadsUnderAFreshChecksumFailCleanly)
{
    struct Case {
        LW::SampleType type;
        double low;
        double high;
    };
    const Case cases[] = {{LW::SampleType::Int8, -100.0, 100.0}, {LW::SampleType::UInt8, 0.0, 250.0},
        {LW::SampleType::Int16, -3000.0, 3000.0}, {LW::SampleType::UInt16, 0.0, 9000.0},
        {LW::SampleType::Int32, -3000.0, 9000.0}, {LW::SampleType::UInt32, 0.0, 9000.0},
        {LW::SampleType::Float, -400.0, 8800.0}, {LW::SampleType::Double, -400.0, 8800.0}};
    std::uint32_t state = 20240917u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int totalFailed = 0;
    for (const Case& c : cases) {
        for (const double maxError : {0.0, 0.5}) {
            SCOPED_TRACE(std::to_string(int(c.type)) + " max error " + std::to_string(maxError));
            const bool integral = c.type != LW::SampleType::Float && c.type != LW::SampleType::Double;
            LW::Grid grid = LW::grid(256, 256, [&](int col, int row) {
                const double t = 0.5 + 0.25 * std::sin(col * 0.043) + 0.2 * std::cos(row * 0.031)
                    + 0.05 * std::sin(col * row * 0.0007);
                const double h = c.low + (c.high - c.low) * std::clamp(t, 0.0, 1.0);
                return integral ? std::round(h) : h + ((col * 7919 + row * 104729) % 1000) * 0.000731;
            }, c.type);
            grid.maxError = maxError;
            const QByteArray good = lercBlob(grid);
            ASSERT_GT(good.size(), 200);
            QString error;
            ASSERT_FALSE(lercDecode(LW::withFreshChecksum(good), error).isNull()) << error.toStdString();
            int failed = 0;
            for (int trial = 0; trial < 16; ++trial) {
                QByteArray bytes = good;
                const int flips = 1 + int(next() % 4);
                for (int f = 0; f < flips; ++f) {
                    const qsizetype offset = 14 + qsizetype(next() % std::uint32_t(bytes.size() - 14));
                    bytes[offset] = char(bytes[offset] ^ char(1 + next() % 255));
                }
                const QImage image = lercDecode(LW::withFreshChecksum(bytes), error);
                if (image.isNull()) {
                    EXPECT_TRUE(error == kLercDecodeText || error == kLercShapeText) << error.toStdString();
                    ++failed;
                } else {
                    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                    EXPECT_EQ(image.size(), QSize(256, 256));
                }
            }
            // Many damaged tiles still decode (to wrong heights); which ones fail depends
            // on where the flips land, so only the whole run must meet the error path.
            totalFailed += failed;
        }
    }
    EXPECT_GT(totalFailed, 0);
}
