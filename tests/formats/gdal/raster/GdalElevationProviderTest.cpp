#include "formats/gdal/raster/GdalElevationProvider.h"

#include "tests/formats/gdal/raster/RasterFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <gdal_priv.h>
#include <gdal_utils.h>

#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <limits>

#include <random>

using namespace Vantrel::Formats::Common::Gdal;
using namespace Vantrel::Formats::Tests::Raster;
using Vantrel::Formats::Tests::TemporaryFolderTest;

namespace {

class GdalElevationProviderTest : public TemporaryFolderTest {
protected:
    QString make(const RasterSpec& spec, const PixelValue& value)
    {
        const QString file = path(QStringLiteral("dem.tif"));
        EXPECT_TRUE(createRaster(file, spec, value));
        return file;
    }
};

// `count` heights drawn evenly from [low, high) by a seeded generator.
std::vector<double> randomHeights(unsigned seed, std::size_t count, double low, double high)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> heights(low, high);
    std::vector<double> grid(count);
    for (double& value : grid)
        value = heights(generator);
    return grid;
}

// Source values read straight from GDAL, row-major.
std::vector<float> sourceValues(const QString& file, int band)
{
    GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
    const int w = GDALGetRasterXSize(dataset);
    const int h = GDALGetRasterYSize(dataset);
    std::vector<float> values(static_cast<std::size_t>(w) * h);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Float32,
                           0, 0),
              CE_None);
    GDALClose(dataset);
    return values;
}

} // namespace

TEST_F(GdalElevationProviderTest, ReadAllEqualsTheSourceValues)
{
    const std::vector<double> grid = randomHeights(11, 200 * 150, -50.0, 3000.0);
    const PixelValue value = [&grid](int band, int x, int y) { return grid[y * 200 + x] + band; };
    for (GDALDataType type : {GDT_Float32, GDT_Int16}) {
        SCOPED_TRACE(GDALGetDataTypeName(type));
        RasterSpec spec;
        spec.width = 200;
        spec.height = 150;
        spec.bands = 2;
        spec.type = type;
        spec.epsg = 4326;
        spec.geoTransform = std::array<double, 6>{6.0, 0.01, 0.0, 46.0, 0.0, -0.01};
        const QString file = make(spec, value);
        GdalElevationProvider provider;
        QString error;
        ASSERT_TRUE(provider.open(file, 2, &error)) << error.toStdString();
        const QList<float> all = provider.readAll(&error);
        const std::vector<float> expected = sourceValues(file, 2);
        ASSERT_EQ(all.size(), qsizetype(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(all[qsizetype(i)], expected[i]) << i;

        const GdalElevationMetadata& m = provider.metadata();
        EXPECT_EQ(m.band, 2);
        EXPECT_EQ(m.epsgCode, 4326);
        EXPECT_EQ(m.width, 200);
        EXPECT_TRUE(m.hasWorldTransform);
        EXPECT_DOUBLE_EQ(m.worldTransform.upperLeftCenterX, 6.005);
        EXPECT_TRUE(m.hasValueRange);
        EXPECT_EQ(m.minimum, *std::min_element(expected.begin(), expected.end()));
        EXPECT_EQ(m.maximum, *std::max_element(expected.begin(), expected.end()));
        EXPECT_EQ(m.driverName, QStringLiteral("GTiff"));
        EXPECT_EQ(provider.providerName(), QStringLiteral("gdal-elevation"));
        provider.close();
        EXPECT_FALSE(provider.isOpen());
        EXPECT_EQ(provider.metadata().band, 1);
    }
}

TEST_F(GdalElevationProviderTest, WindowsResampleToTheOutputGrid)
{
    RasterSpec spec;
    spec.width = 100;
    spec.height = 100;
    spec.type = GDT_Float32;
    GdalElevationProvider provider;
    ASSERT_TRUE(provider.open(make(spec, [](int, int x, int y) { return x * 2.0 + y; }), 1));
    GdalRasterWindowRequest request;
    request.width = 100;
    request.height = 100;
    request.outputWidth = 25;
    request.outputHeight = 10;
    request.overviewLevel = 3;
    const QList<float> grid = provider.readWindow(request);
    ASSERT_EQ(grid.size(), 250);
    // Away from the edges a linear surface stays linear: centres of 4 x 10 blocks.
    EXPECT_NEAR(grid[5 * 25 + 12], 49.5 * 2.0 + 54.5, 1e-2);
    EXPECT_NEAR(grid[4 * 25 + 7], 29.5 * 2.0 + 44.5, 1e-2);
}

TEST_F(GdalElevationProviderTest, FailuresCarryTheirMessages)
{
    RasterSpec spec;
    spec.type = GDT_Float32;
    spec.noData = -9999.0;
    const QString file = make(spec, [](int, int, int) { return -9999.0; });
    GdalElevationProvider provider;
    QString error;
    ASSERT_TRUE(provider.open(file, 1));
    // Every pixel is no-data: GDAL finds no value, so there is no range.
    EXPECT_TRUE(provider.metadata().hasNoData);
    EXPECT_EQ(provider.metadata().noDataValue, -9999.0f);
    EXPECT_FALSE(provider.metadata().hasValueRange);

    EXPECT_FALSE(provider.open(file, 0, &error));
    EXPECT_EQ(error, QStringLiteral("GDAL elevation band index must be greater than zero."));
    EXPECT_FALSE(provider.isOpen());
    EXPECT_FALSE(provider.open(file, 3, &error));
    EXPECT_EQ(error, QStringLiteral("GDAL elevation raster does not contain band 3: %1").arg(file));
    EXPECT_TRUE(provider.readAll(&error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("GDAL elevation dataset is not open."));

    const QString text = path(QStringLiteral("notes.txt"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(text, "plain text\n"));
    EXPECT_FALSE(provider.open(text, 1, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("GDAL could not open elevation raster: %1").arg(text)));
    // A vector file: GDAL's words come once, in the error, and none on the console.
    const QString vector = path(QStringLiteral("map.geojson"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(vector, R"({"type": "FeatureCollection", "features": []})"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(provider.open(vector, 1, &error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(error.startsWith(QStringLiteral("GDAL could not open elevation raster: %1").arg(vector)));

    ASSERT_TRUE(provider.open(file, 1));
    GdalRasterWindowRequest outside;
    outside.x = 500;
    outside.width = 10;
    outside.height = 10;
    EXPECT_TRUE(provider.readWindow(outside, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Invalid GDAL elevation window request."));
    GdalRasterWindowRequest absurd;
    absurd.width = 10;
    absurd.height = 10;
    absurd.outputWidth = 100000;
    absurd.outputHeight = 100000;
    EXPECT_TRUE(provider.readWindow(absurd, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Invalid GDAL elevation window request."));
    // Fractional edges that contradict the integer window, or are no numbers.
    const double inf = std::numeric_limits<double>::infinity();
    const double edges[][4] = {{200, 0, 204, 1}, {-inf, 0, inf, 1}, {std::nan(""), 0, 4, 1}};
    for (const auto& edge : edges) {
        GdalRasterWindowRequest contradictory;
        contradictory.width = 4;
        contradictory.height = 1;
        contradictory.x0 = edge[0];
        contradictory.y0 = edge[1];
        contradictory.x1 = edge[2];
        contradictory.y1 = edge[3];
        error.clear();
        EXPECT_TRUE(provider.readWindow(contradictory, &error).isEmpty()) << edge[0];
        EXPECT_EQ(error, QStringLiteral("Invalid GDAL elevation window request."));
    }
}

namespace {

// A tiled GeoTIFF declaring `side` x `side` float samples with no block
// written: a few megabytes on disk, 10^10 values for a full scan.
QString createSparseDem(const QString& file, int side)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    const char* options[] = {"TILED=YES", "SPARSE_OK=TRUE", "BIGTIFF=YES", nullptr};
    GDALDatasetH dataset = GDALCreate(driver, file.toUtf8().constData(), side, side, 1, GDT_Float32,
                                      const_cast<char**>(options));
    EXPECT_NE(dataset, nullptr);
    double transform[6] = {500000.0, 1.0, 0.0, 5000000.0, 0.0, -1.0};
    GDALSetGeoTransform(dataset, transform);
    GDALClose(dataset);
    return file;
}

} // namespace

// The scan a cancellable open makes finds what GDAL's own scan finds.
TEST_F(GdalElevationProviderTest, CancellableOpenFindsGdalsValueRange)
{
    const std::vector<double> grid = randomHeights(5, 300 * 200, -400.0, 4000.0);
    for (GDALDataType type : {GDT_Float32, GDT_Int16, GDT_Byte}) {
        for (bool withNoData : {false, true}) {
            SCOPED_TRACE(testing::Message() << GDALGetDataTypeName(type) << (withNoData ? " no-data" : ""));
            RasterSpec spec;
            spec.width = 300;
            spec.height = 200;
            spec.type = type;
            if (withNoData)
                spec.noData = type == GDT_Byte ? 7.0 : -400.0;
            spec.creationOptions = {QStringLiteral("TILED=YES"), QStringLiteral("BLOCKXSIZE=64"),
                                    QStringLiteral("BLOCKYSIZE=32")};
            const QString file = make(spec, [&](int, int x, int y) {
                const double v = grid[std::size_t(y) * 300 + std::size_t(x)];
                return type == GDT_Byte ? std::fmod(std::abs(v), 256.0) : (x % 17 == 0 ? -400.0 : v);
            });
            GdalElevationProvider plain;
            ASSERT_TRUE(plain.open(file, 1));
            GdalElevationOpenOptions options;
            int polls = 0;
            options.cancelled = [&polls] {
                ++polls;
                return false;
            };
            GdalElevationProvider cancellable;
            QString error;
            ASSERT_TRUE(cancellable.open(file, 1, &error, options)) << error.toStdString();
            EXPECT_GT(polls, 1);
            EXPECT_EQ(cancellable.metadata().hasValueRange, plain.metadata().hasValueRange);
            EXPECT_EQ(cancellable.metadata().minimum, plain.metadata().minimum);
            EXPECT_EQ(cancellable.metadata().maximum, plain.metadata().maximum);
        }
    }
}

// A huge declared DEM: the range scan stops at a cancel between blocks, and
// a caller that needs no range does not scan at all.
TEST_F(GdalElevationProviderTest, HugeDeclaredDemScanIsCancellableOrSkipped)
{
    const QString file = createSparseDem(path(QStringLiteral("huge.tif")), 100000);
    GdalElevationProvider provider;
    GdalElevationOpenOptions options;
    int polls = 0;
    options.cancelled = [&polls] { return ++polls > 3; };
    QString error;
    EXPECT_FALSE(provider.open(file, 1, &error, options));
    EXPECT_EQ(error, QStringLiteral("GDAL elevation open was cancelled."));
    EXPECT_EQ(polls, 4);
    EXPECT_FALSE(provider.isOpen());

    GdalElevationOpenOptions noRange;
    noRange.cancelled = [] { return true; };
    noRange.valueRange = false;
    ASSERT_TRUE(provider.open(file, 1, &error, noRange)) << error.toStdString();
    EXPECT_EQ(provider.metadata().width, 100000);
    EXPECT_FALSE(provider.metadata().hasValueRange);
    // Windows still read.
    const QList<float> corner = provider.readWindow(window(0, 0, 8, 8));
    EXPECT_EQ(corner.size(), 64);
}

// A cancellable read cuts a window of more than 2^26 source pixels into
// pieces whose values are one read's up to float rounding; inside a huge band
// it stops at a cancel.
TEST_F(GdalElevationProviderTest, CancellableReadsMatchPlainReadsAndStop)
{
    // Heights across the middle of a sparse 9000 x 9000 band, on several pieces.
    const QString file = createSparseDem(path(QStringLiteral("large.tif")), 9000);
    constexpr int patch = 600;
    std::vector<float> heights(std::size_t(patch) * patch);
    for (int y = 0; y < patch; ++y) {
        for (int x = 0; x < patch; ++x)
            heights[std::size_t(y) * patch + x] = float(std::sin(x * 0.013) * 100.0 + (x * 7 + y * 13) % 97);
    }
    GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_Update);
    ASSERT_NE(dataset, nullptr);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 4200, 4200, patch, patch, heights.data(), patch,
                           patch, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(dataset);
    GdalElevationOpenOptions noRange;
    noRange.valueRange = false;
    GdalElevationProvider provider;
    ASSERT_TRUE(provider.open(file, 1, nullptr, noRange));
    GdalRasterWindowRequest fractional = window(3, 5, 8990, 8987, 1001, 777);
    fractional.x0 = 3.25;
    fractional.y0 = 5.5;
    fractional.x1 = 8992.75;
    fractional.y1 = 8991.0;
    const std::function<bool()> never = [] { return false; };
    for (const GdalRasterWindowRequest& request :
         {window(0, 0, 9000, 9000, 1024, 1000), window(0, 0, 9000, 9000, 1024, 1), fractional}) {
        SCOPED_TRACE(testing::Message() << request.outputWidth << " x " << request.outputHeight);
        QString error;
        const QList<float> pieces = provider.readWindow(request, &error, never);
        const QList<float> plain = provider.readWindow(request);
        ASSERT_EQ(pieces.size(), qsizetype(request.outputWidth) * request.outputHeight) << error.toStdString();
        ASSERT_EQ(plain.size(), pieces.size());
        for (qsizetype i = 0; i < plain.size(); ++i)
            ASSERT_NEAR(pieces[i], plain[i], 1e-5 * std::max(1.0f, std::abs(plain[i]))) << i;
        EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](float v) { return v > 1.0f; }));
    }

    GdalElevationProvider huge;
    ASSERT_TRUE(huge.open(createSparseDem(path(QStringLiteral("huge.tif")), 100000), 1, nullptr, noRange));
    int polls = 0;
    QString error;
    EXPECT_TRUE(huge.readWindow(window(0, 0, 100000, 100000, 512, 512), &error, [&polls] { return ++polls > 5; })
                    .isEmpty());
    EXPECT_EQ(error, QStringLiteral("GDAL elevation read was cancelled."));
}

// A VRT (made by GDAL's own builder) whose source became a FIFO is refused
// with the reason instead of blocking inside GDAL's open.
TEST_F(GdalElevationProviderTest, VrtWithAFifoSourceIsRefusedByName)
{
    RasterSpec spec;
    spec.type = GDT_Float32;
    const QString source = make(spec, [](int, int x, int y) { return x + y; });
    const QString vrt = path(QStringLiteral("mosaic.vrt"));
    const char* sources[] = {nullptr, nullptr};
    const QByteArray sourceName = source.toUtf8();
    sources[0] = sourceName.constData();
    int usageError = 0;
    GDALDatasetH built = GDALBuildVRT(vrt.toUtf8().constData(), 1, nullptr, sources, nullptr, &usageError);
    ASSERT_NE(built, nullptr);
    GDALClose(built);
    GdalElevationProvider provider;
    QString error;
    ASSERT_TRUE(provider.open(vrt, 1, &error)) << error.toStdString();
    provider.close();

    ASSERT_TRUE(QFile::remove(source));
    ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    EXPECT_FALSE(provider.open(vrt, 1, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("GDAL could not open elevation raster: %1\n").arg(vrt)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(source)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("a source named by %1").arg(vrt))) << error.toStdString();
}
