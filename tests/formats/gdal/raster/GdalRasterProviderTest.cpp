#include "formats/gdal/raster/GdalRasterProvider.h"

#include "tests/formats/gdal/raster/RasterFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QFile>
#include <QJsonArray>

#include <gdal_priv.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Formats::Common::Gdal;
using namespace Vantrel::Formats::Tests::Raster;
using Vantrel::Formats::Tests::TemporaryFolderTest;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
using Vantrel::Testing::NaN;

GdalRasterWindowRequest fractional(GdalRasterWindowRequest request, double x0, double y0, double x1, double y1)
{
    request.x0 = x0;
    request.y0 = y0;
    request.x1 = x1;
    request.y1 = y1;
    return request;
}


class GdalRasterProviderTest : public TemporaryFolderTest {
protected:
    QString make(const QString& name, const RasterSpec& spec, const PixelValue& value,
                 const QString& driver = QStringLiteral("GTiff"))
    {
        const QString file = path(name);
        EXPECT_TRUE(createRaster(file, spec, value, driver));
        return file;
    }

    QImage readAll(const GdalRasterProvider& provider, QString* error = nullptr)
    {
        const GdalRasterMetadata& info = provider.metadata();
        return provider.readWindow(window(0, 0, info.width, info.height), error);
    }
};

// Every 7th pixel on a diagonal is 0, the no-data value.
PixelValue withHoles(const PixelValue& base)
{
    return [base](int band, int x, int y) { return (x + y) % 7 == 0 ? 0.0 : std::max(1.0, base(band, x, y)); };
}

} // namespace

TEST_F(GdalRasterProviderTest, FullResolutionReadEqualsGdalPngExport)
{
    struct Case {
        const char* name;
        RasterSpec spec;
        PixelValue value;
        QStringList exportArguments;
    };
    RasterSpec rgb;
    rgb.bands = 3;
    RasterSpec uint16;
    uint16.type = GDT_UInt16;
    RasterSpec float32;
    float32.type = GDT_Float32;
    RasterSpec paletted;
    paletted.palette = true;
    RasterSpec rgba;
    rgba.bands = 4;
    rgba.alphaBand = true;
    RasterSpec noData;
    noData.noData = 0.0;
    const QStringList toByte{QStringLiteral("-ot"), QStringLiteral("Byte")};
    const Case cases[] = {
        {"8-bit RGB", rgb, patternValues(255.0), {}},
        // Values above 255 must come out white: one band is never stretched.
        {"16-bit single band", uint16, patternValues(700.0), toByte},
        {"float single band", float32, patternValues(300.0), toByte},
        {"paletted", paletted, patternValues(255.0), {}},
        {"RGBA", rgba, patternValues(255.0), {}},
        {"no-data", noData, withHoles(patternValues(255.0)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = make(QStringLiteral("fixture.tif"), c.spec, c.value);
        const QImage expected = pngExport(file, m_dir.path(), c.exportArguments);
        ASSERT_FALSE(expected.isNull());
        GdalRasterProvider provider;
        QString error;
        ASSERT_TRUE(provider.open(file, &error)) << error.toStdString();
        const QImage image = readAll(provider, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(maxChannelDifference(image, expected), 0);
        provider.close();
        QFile::remove(file);
    }
}

TEST_F(GdalRasterProviderTest, NoDataPixelsAreTransparentAndAlphaIsNotSquared)
{
    RasterSpec noData;
    noData.noData = 0.0;
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(make(QStringLiteral("nodata.tif"), noData, withHoles(patternValues(255.0)))));
    const QImage image = readAll(provider);
    EXPECT_EQ(image.pixel(0, 0), 0u);
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 255);

    RasterSpec rgba;
    rgba.bands = 4;
    rgba.alphaBand = true;
    ASSERT_TRUE(provider.open(make(QStringLiteral("rgba.tif"), rgba, [](int band, int, int) {
        return band == 4 ? 128.0 : 200.0;
    })));
    // Band 1's mask is the alpha band itself; alpha stays 128, not 128 * 128 / 255.
    EXPECT_EQ(qAlpha(readAll(provider).pixel(3, 3)), 128);
}

TEST_F(GdalRasterProviderTest, ReducedReadIsWithinOneOfAverageTranslate)
{
    RasterSpec rgb;
    rgb.width = 300;
    rgb.height = 200;
    rgb.bands = 3;
    const QString file = make(QStringLiteral("rgb.tif"), rgb, patternValues(255.0));
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(file));
    const struct {
        int width;
        int height;
    } sizes[] = {{100, 50}, {75, 50}, {37, 23}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        const QImage image = provider.readWindow(window(0, 0, 300, 200, size.width, size.height, -2));
        const auto reference = averageReduction(file, size.width, size.height);
        ASSERT_EQ(reference.size(), 3u);
        int worst = 0;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const QRgb pixel = image.pixel(x, y);
                const std::size_t i = static_cast<std::size_t>(y) * size.width + x;
                worst = std::max({worst, std::abs(qRed(pixel) - reference[0][i]),
                                  std::abs(qGreen(pixel) - reference[1][i]), std::abs(qBlue(pixel) - reference[2][i])});
            }
        }
        EXPECT_LE(worst, 1);
    }
}

TEST_F(GdalRasterProviderTest, MetadataEqualsGdalInfo)
{
    RasterSpec projected;
    projected.width = 120;
    projected.height = 80;
    projected.bands = 3;
    projected.epsg = 32633;
    projected.geoTransform = std::array<double, 6>{500000.0, 30.0, 0.0, 6000000.0, 0.0, -30.0};
    RasterSpec bare;
    bare.geoTransform.reset();
    for (const RasterSpec& spec : {projected, bare}) {
        const QString file = make(QStringLiteral("meta.tif"), spec, patternValues(255.0));
        ASSERT_TRUE(buildOverviews(file, {2, 4}));
        const QJsonObject info = gdalInfo(file);
        GdalRasterProvider provider;
        ASSERT_TRUE(provider.open(file));
        const GdalRasterMetadata& m = provider.metadata();
        EXPECT_EQ(m.path, file);
        EXPECT_EQ(m.driverName, info.value(QStringLiteral("driverShortName")).toString());
        const QJsonArray size = info.value(QStringLiteral("size")).toArray();
        EXPECT_EQ(m.width, size.at(0).toInt());
        EXPECT_EQ(m.height, size.at(1).toInt());
        const QJsonArray bands = info.value(QStringLiteral("bands")).toArray();
        EXPECT_EQ(m.bandCount, bands.size());
        const QJsonArray overviews = bands.at(0).toObject().value(QStringLiteral("overviews")).toArray();
        ASSERT_EQ(m.overviews.size(), overviews.size());
        for (int i = 0; i < overviews.size(); ++i) {
            const QJsonArray overviewSize = overviews.at(i).toObject().value(QStringLiteral("size")).toArray();
            EXPECT_EQ(m.overviews.at(i), QSize(overviewSize.at(0).toInt(), overviewSize.at(1).toInt()));
        }
        const QString wkt =
            info.value(QStringLiteral("coordinateSystem")).toObject().value(QStringLiteral("wkt")).toString();
        EXPECT_EQ(m.epsgCode, epsgOfWkt(wkt));
        EXPECT_EQ(m.projectionWkt.isEmpty(), wkt.isEmpty());
        EXPECT_EQ(m.epsgCode, spec.epsg);
        const QJsonArray g = info.value(QStringLiteral("geoTransform")).toArray();
        EXPECT_EQ(m.hasWorldTransform, !g.isEmpty());
        if (!g.isEmpty()) {
            EXPECT_DOUBLE_EQ(m.worldTransform.pixelSizeX, g.at(1).toDouble());
            EXPECT_DOUBLE_EQ(m.worldTransform.rotationY, g.at(2).toDouble());
            EXPECT_DOUBLE_EQ(m.worldTransform.rotationX, g.at(4).toDouble());
            EXPECT_DOUBLE_EQ(m.worldTransform.pixelSizeY, g.at(5).toDouble());
            EXPECT_DOUBLE_EQ(m.worldTransform.upperLeftCenterX, g.at(0).toDouble() + 0.5 * g.at(1).toDouble());
            EXPECT_DOUBLE_EQ(m.worldTransform.upperLeftCenterY, g.at(3).toDouble() + 0.5 * g.at(5).toDouble());
        } else {
            EXPECT_DOUBLE_EQ(m.worldTransform.upperLeftCenterX, 0.5);
            EXPECT_DOUBLE_EQ(m.worldTransform.upperLeftCenterY, -0.5);
        }
        EXPECT_EQ(provider.source(), file);
        EXPECT_EQ(provider.providerName(), QStringLiteral("gdal-raster"));
        EXPECT_EQ(provider.providerType(), Vantrel::Core::Layers::Providers::GisLayerProviderType::Raster);

        provider.close();
        EXPECT_FALSE(provider.isOpen());
        EXPECT_TRUE(provider.metadata().path.isEmpty());
        EXPECT_TRUE(provider.metadata().overviews.isEmpty());
        EXPECT_EQ(provider.metadata().width, 0);
        EXPECT_FALSE(provider.metadata().hasWorldTransform);
        EXPECT_DOUBLE_EQ(provider.metadata().worldTransform.pixelSizeY, -1.0);
        QFile::remove(file);
    }
}

// A FIFO where GDAL looks for a side file (or at the name itself) would block
// the open for good: the raster is refused as unreadable instead.
TEST_F(GdalRasterProviderTest, AFifoAtOrBesideTheRasterIsNeverOpened)
{
    const QString good = make(QStringLiteral("mid.tif"), RasterSpec(), patternValues(255.0));
    ASSERT_EQ(::mkfifo(QFile::encodeName(good + QStringLiteral(".ovr")).constData(), 0600), 0);
    GdalRasterProvider provider;
    QString error;
    EXPECT_FALSE(provider.open(good, &error));
    // The message says why, naming the FIFO.
    EXPECT_EQ(error, QStringLiteral("GDAL could not open raster: %1\nA FIFO, socket or device where GDAL looks for "
                                    "a side file of %1: mid.tif.ovr")
                         .arg(good));
    const QString fifo = path(QStringLiteral("pipe.tif"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(provider.open(fifo, &error));
    // Without the FIFO the raster opens as before.
    ASSERT_TRUE(QFile::remove(good + QStringLiteral(".ovr")));
    EXPECT_TRUE(provider.open(good, &error)) << error.toStdString();
}

TEST_F(GdalRasterProviderTest, BadInputGivesMessagesNotCrashes)
{
    const QString text = path(QStringLiteral("notes.tif"));
    ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(text, "not a raster\n"));
    GdalRasterProvider provider;
    QString error;
    EXPECT_FALSE(provider.open(text, &error));
    // GDAL's words on the file follow the path.
    EXPECT_TRUE(error.startsWith(QStringLiteral("GDAL could not open raster: %1\n").arg(text))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("not recognized"))) << error.toStdString();
    EXPECT_FALSE(provider.isOpen());

    EXPECT_TRUE(provider.readWindow(window(0, 0, 4, 4), &error).isNull());
    EXPECT_EQ(error, QStringLiteral("GDAL dataset is not open."));

    ASSERT_TRUE(provider.open(make(QStringLiteral("small.tif"), RasterSpec(), patternValues(255.0))));
    const struct {
        const char* name;
        GdalRasterWindowRequest request;
        const char* message;
    } cases[] = {
        {"outside", window(64, 0, 10, 10), "Invalid GDAL raster window request."},
        {"negative size", window(0, 0, -5, 10), "Invalid GDAL raster window request."},
        {"absurd output", window(0, 0, 64, 48, 100000, 100000), "Could not allocate GDAL raster tile image."},
        // Fractional edges that contradict the integer window.
        {"edges far right of the window", fractional(window(0, 0, 4, 1), 200, 0, 204, 1),
         "Invalid GDAL raster window request."},
        {"infinite edges", fractional(window(0, 0, 4, 1), -infinity, 0, infinity, 1), "Invalid GDAL raster window request."},
        {"edge not a number", fractional(window(0, 0, 4, 1), NaN, 0, 4, 1), "Invalid GDAL raster window request."},
        {"rows outside", fractional(window(0, 0, 4, 4), 0, 10, 4, 14), "Invalid GDAL raster window request."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        error.clear();
        EXPECT_TRUE(provider.readWindow(c.request, &error).isNull());
        EXPECT_EQ(error, QString::fromUtf8(c.message));
    }
    // A failed read is not cached, only counted as a miss.
    EXPECT_EQ(provider.memoryTileCacheStats().itemCount, 0);
    // Edges within a pixel of the window are what a resampled read asks.
    EXPECT_FALSE(provider.readWindow(fractional(window(0, 0, 4, 4), -0.5, 0.25, 4.5, 4.75), &error).isNull())
        << error.toStdString();

    GdalRasterTileKey key{0, 0, 16, 16, 0, 16, -2};
    bool hit = true;
    int level = 7;
    EXPECT_TRUE(provider.readTile(key, &error, &hit, &level).isNull());
    EXPECT_EQ(error, QStringLiteral("Invalid GDAL raster tile key."));
    EXPECT_TRUE(hit);
    EXPECT_EQ(level, 7);
    EXPECT_TRUE(provider.tryReadCachedTile(key, &hit, &level).isNull());
    EXPECT_FALSE(hit);
    EXPECT_EQ(level, -1);
}

TEST_F(GdalRasterProviderTest, WindowsAreClampedToTheRaster)
{
    RasterSpec spec;
    spec.width = 50;
    spec.height = 40;
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(make(QStringLiteral("clamp.tif"), spec, patternValues(255.0))));
    const QImage clamped = provider.readWindow(window(-10, 0, 100, 10, 0, -1));
    EXPECT_EQ(clamped.size(), QSize(50, 10));
    const QImage full = provider.readWindow(window(0, 0, 50, 10));
    EXPECT_EQ(maxChannelDifference(clamped, full), 0);
    QString error;
    EXPECT_TRUE(provider.readWindow(window(60, 0, 10, 10), &error).isNull());
    EXPECT_EQ(error, QStringLiteral("Invalid GDAL raster window request."));
}

TEST_F(GdalRasterProviderTest, BandsMapToColour)
{
    RasterSpec two;
    two.bands = 2;
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(make(QStringLiteral("two.tif"), two, [](int band, int, int) {
        return band == 1 ? 10.0 : 20.0;
    })));
    EXPECT_EQ(readAll(provider).pixel(5, 5), qRgba(10, 20, 255, 255));

    // Band 1 varies 0..1000, band 2 is constant (no usable range, so 0..255),
    // band 3 holds NaN.
    RasterSpec wide;
    wide.bands = 3;
    wide.type = GDT_Float32;
    ASSERT_TRUE(provider.open(make(QStringLiteral("wide.tif"), wide, [](int band, int x, int) {
        if (band == 1)
            return x * 1000.0 / 63.0;
        return band == 2 ? 100.0 : std::nan("");
    })));
    const QImage image = readAll(provider);
    EXPECT_EQ(qGreen(image.pixel(0, 0)), 100);
    EXPECT_EQ(qBlue(image.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(image.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(image.pixel(63, 0)), 255);
    EXPECT_GT(qRed(image.pixel(32, 0)), 100);
    EXPECT_LT(qRed(image.pixel(32, 0)), 160);
}

TEST_F(GdalRasterProviderTest, CacheCountsHitsMissesRejectionsAndEvictions)
{
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(make(QStringLiteral("cache.tif"), RasterSpec(), patternValues(255.0))));
    GdalRasterWindowRequest request = window(0, 0, 32, 32, 16, 16);
    request.x1 = 32.0; // as a tile key fills it
    request.y1 = 32.0;
    bool hit = true;
    int level = 9;
    EXPECT_TRUE(provider.tryReadCachedWindow(request, &hit, &level).isNull());
    const QImage first = provider.readWindow(request, nullptr, &hit, &level);
    EXPECT_FALSE(hit);
    EXPECT_EQ(level, -1);
    const QImage second = provider.readWindow(request, nullptr, &hit, &level);
    EXPECT_TRUE(hit);
    EXPECT_EQ(first, second);
    const QImage cached = provider.tryReadCachedWindow(request, &hit, &level);
    EXPECT_TRUE(hit);
    EXPECT_EQ(cached, first);
    GdalRasterTileCacheStats stats = provider.memoryTileCacheStats();
    EXPECT_TRUE(stats.enabled);
    EXPECT_EQ(stats.hits, 2);
    EXPECT_EQ(stats.misses, 2);
    EXPECT_EQ(stats.insertions, 1);
    EXPECT_EQ(stats.itemCount, 1);
    EXPECT_EQ(stats.usedPixelCost, 256);
    EXPECT_EQ(stats.maxPixelCost, 16777216);
    EXPECT_EQ(stats.maxItemPixelCost, 4194304);

    // A tile key is the same request.
    const GdalRasterTileKey key{0, 0, 32, 32, 16, 16, -1};
    EXPECT_EQ(provider.readTile(key, nullptr, &hit), first);
    EXPECT_TRUE(hit);

    provider.setMemoryTileCacheMaximumItemPixels(100);
    EXPECT_EQ(provider.memoryTileCacheStats().evictions, 1);
    EXPECT_FALSE(provider.readWindow(request).isNull());
    EXPECT_EQ(provider.memoryTileCacheStats().rejections, 1);

    provider.setMemoryTileCacheMaximumItemPixels(4096);
    provider.setMemoryTileCachePixelBudget(600);
    for (int i = 0; i < 4; ++i)
        provider.readWindow(window(i, 0, 16, 16));
    stats = provider.memoryTileCacheStats();
    EXPECT_EQ(stats.itemCount, 2);
    EXPECT_EQ(stats.evictions, 3);
    EXPECT_EQ(stats.insertions, 5);

    provider.setMemoryTileCacheEnabled(false);
    stats = provider.memoryTileCacheStats();
    EXPECT_FALSE(stats.enabled);
    EXPECT_EQ(stats.itemCount, 0);
    EXPECT_EQ(stats.evictions, 5);
    EXPECT_TRUE(provider.tryReadCachedWindow(request).isNull());
    provider.setMemoryTileCacheEnabled(true);
    provider.setMemoryTileCachePixelBudget(0);
    provider.readWindow(request);
    EXPECT_EQ(provider.memoryTileCacheStats().rejections, 2);
    EXPECT_EQ(provider.memoryTileCachePixelBudget(), 0);
}

class GdalRasterProviderPyramidTest : public ::testing::Test {
protected:
    // One 4096 x 4096 RGB GeoTIFF with overviews 2, 4, 8 and 16, made once.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_path = QDir(s_dir->path()).filePath(QStringLiteral("big.tif"));
        RasterSpec spec;
        spec.width = 4096;
        spec.height = 4096;
        spec.bands = 3;
        spec.creationOptions = QStringList{QStringLiteral("TILED=YES")};
        // Smooth ramps: the bilinear pass near 1:1 and the average agree on them.
        ASSERT_TRUE(createRaster(s_path, spec, [](int band, int x, int y) {
            return (x + band * y) * 255.0 / (4096.0 * (1 + band));
        }));
        ASSERT_TRUE(buildOverviews(s_path, {2, 4, 8, 16}));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString s_path;
};

TEST_F(GdalRasterProviderPyramidTest, AutomaticLevelFollowsTheDecimation)
{
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(s_path));
    ASSERT_EQ(provider.metadata().overviews.size(), 4);
    EXPECT_EQ(provider.suggestedOverviewLevel(1.0), -1);
    EXPECT_EQ(provider.suggestedOverviewLevel(3.9), 0);
    EXPECT_EQ(provider.suggestedOverviewLevel(16.0), 3);
    EXPECT_EQ(provider.suggestedOverviewLevel(15.625), 2);
    EXPECT_EQ(provider.selectedOverviewLevel(window(0, 0, 4096, 4096, 256, 256)), 3);
    EXPECT_EQ(provider.selectedOverviewLevel(window(0, 0, 4000, 4000, 256, 256)), 2);
    int level = 0;
    provider.readWindow(window(0, 0, 4096, 4096, 256, 256, -2), nullptr, nullptr, &level);
    EXPECT_EQ(level, 3);
    provider.readWindow(window(0, 0, 64, 64, 64, 64, 5), nullptr, nullptr, &level);
    EXPECT_EQ(level, -1);
}

TEST_F(GdalRasterProviderPyramidTest, ReducedReadsMatchAverageTranslate)
{
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(s_path));
    for (int size : {256, 1000}) {
        SCOPED_TRACE(size);
        const QImage image = provider.readWindow(window(0, 0, 4096, 4096, size, size, -2));
        const auto reference = averageReduction(s_path, size, size);
        ASSERT_EQ(reference.size(), 3u);
        int worst = 0;
        for (int y = 0; y < size; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < size; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * size + x;
                worst = std::max({worst, std::abs(qRed(line[x]) - reference[0][i]),
                                  std::abs(qGreen(line[x]) - reference[1][i]),
                                  std::abs(qBlue(line[x]) - reference[2][i])});
            }
        }
        EXPECT_LE(worst, 1);
    }
}

TEST_F(GdalRasterProviderTest, TryReadNeverWaitsForARead)
{
    RasterSpec spec;
    spec.width = 1024;
    spec.height = 1024;
    spec.bands = 3;
    GdalRasterProvider provider;
    ASSERT_TRUE(provider.open(make(QStringLiteral("busy.tif"), spec, patternValues(255.0))));
    const GdalRasterWindowRequest tile = window(0, 0, 16, 16);
    ASSERT_FALSE(provider.readWindow(tile).isNull());

    // While a slow read holds the lock, the cached tile comes back null at
    // once and nothing is counted. The slow reads are too large to be cached,
    // so they cannot evict the tile: a null result means a busy lock.
    provider.setMemoryTileCacheMaximumItemPixels(1000);
    ASSERT_FALSE(provider.readWindow(tile).isNull());
    const GdalRasterTileCacheStats start = provider.memoryTileCacheStats();
    constexpr int slowReads = 20;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        for (int i = 0; i < slowReads; ++i)
            provider.readWindow(window(0, 0, 1024, 1024, 1000 + i, 1000 + i));
        reading = false;
    });
    int busy = 0;
    int served = 0;
    while (reading) {
        bool hit = true;
        if (provider.tryReadCachedWindow(tile, &hit).isNull()) {
            EXPECT_FALSE(hit);
            ++busy;
        } else {
            ++served;
        }
    }
    reader.join();
    const GdalRasterTileCacheStats end = provider.memoryTileCacheStats();
    EXPECT_EQ(end.hits - start.hits, served);
    EXPECT_EQ(end.misses - start.misses, slowReads);
    EXPECT_EQ(end.rejections - start.rejections, slowReads);
    bool hit = false;
    EXPECT_FALSE(provider.tryReadCachedWindow(tile, &hit).isNull());
    EXPECT_TRUE(hit);
    const bool sawBusy = busy > 0;
    if (!sawBusy)
        GTEST_SKIP() << "the reads ended before a busy lock was observed";
}

TEST_F(GdalRasterProviderTest, UInt16PalettesAreLookedUpInFull)
{
    // Four pixels: indices 0, 300, 65535 and one the table lacks entries past.
    const QString file = path(QStringLiteral("palette16.tif"));
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        ASSERT_NE(driver, nullptr);
        GDALDataset* created = driver->Create(file.toUtf8().constData(), 4, 1, 1, GDT_UInt16, nullptr);
        ASSERT_NE(created, nullptr);
        double transform[6] = {0.0, 1.0, 0.0, 1.0, 0.0, -1.0};
        created->SetGeoTransform(transform);
        GDALColorTable table;
        for (int i = 0; i < 65536; ++i) {
            const GDALColorEntry entry{short(i % 256), short((i / 256) % 256), short(i == 65535 ? 7 : 0), 255};
            table.SetColorEntry(i, &entry);
        }
        GDALRasterBand* band = created->GetRasterBand(1);
        ASSERT_EQ(band->SetColorTable(&table), CE_None);
        std::uint16_t values[4] = {0, 300, 65535, 255};
        ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, 4, 1, values, 4, 1, GDT_UInt16, 0, 0), CE_None);
        GDALClose(GDALDataset::ToHandle(created));
    }
    GdalRasterProvider provider;
    QString error;
    ASSERT_TRUE(provider.open(file, &error)) << error.toStdString();
    const QImage image = provider.readWindow(window(0, 0, 4, 1), &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0, 255));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(300 % 256, 300 / 256, 0, 255));
    EXPECT_EQ(image.pixelColor(2, 0), QColor(255, 255, 7, 255));
    EXPECT_EQ(image.pixelColor(3, 0), QColor(255, 0, 0, 255));
}
