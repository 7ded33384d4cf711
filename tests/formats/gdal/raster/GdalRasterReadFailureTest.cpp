#include "formats/gdal/raster/GdalElevationProvider.h"
#include "formats/gdal/raster/GdalRasterProvider.h"

#include "tests/formats/gdal/raster/RasterFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <cpl_error.h>

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

using namespace Vantrel::Formats::Common::Gdal;
using namespace Vantrel::Formats::Tests::Raster;
using Vantrel::Formats::Tests::TemporaryFolderTest;

namespace {

// Counts GDAL messages that would have reached the console.
std::atomic<int> g_rawMessages{0};

class RawMessageCounter {
public:
    RawMessageCounter()
    {
        g_rawMessages = 0;
        CPLPushErrorHandler([](CPLErr level, CPLErrorNum, const char*) {
            if (level == CE_Failure || level == CE_Fatal)
                ++g_rawMessages;
        });
    }
    ~RawMessageCounter() { CPLPopErrorHandler(); }
};

class GdalRasterReadFailureTest : public TemporaryFolderTest {
protected:
    // A 200 x 150 DEM in UTM with its pixels cut away behind the header.
    QString cutDem(const QStringList& creationOptions)
    {
        const QString file = path(QStringLiteral("cut.tif"));
        RasterSpec spec;
        spec.width = 200;
        spec.height = 150;
        spec.type = GDT_Float32;
        spec.epsg = 32725;
        spec.geoTransform = std::array<double, 6>{290000.0, 30.0, 0.0, 9120000.0, 0.0, -30.0};
        spec.creationOptions = creationOptions;
        EXPECT_TRUE(createRaster(file, spec, patternValues(40.0)));
        EXPECT_TRUE(QFile::resize(file, QFileInfo(file).size() / 3));
        return file;
    }
};

void expectReason(const QString& error, const QString& words)
{
    EXPECT_TRUE(error.startsWith(words + QLatin1Char(' '))) << error.toStdString();
    EXPECT_GT(error.size(), words.size() + 1) << error.toStdString();
}

// Every read of a cut file fails in the library's words followed by GDAL's
// reason, and no GDAL line reaches the console.
TEST_F(GdalRasterReadFailureTest, CutFileFailsEveryReadWithGdalsReason)
{
    const QStringList layouts[] = {{}, {QStringLiteral("TILED=YES"), QStringLiteral("COMPRESS=DEFLATE")}};
    for (const QStringList& layout : layouts) {
        SCOPED_TRACE(layout.join(QLatin1Char(' ')).toStdString());
        const QString file = cutDem(layout);
        const RawMessageCounter raw;

        GdalRasterProvider raster;
        QString error;
        ASSERT_TRUE(raster.open(file, &error)) << error.toStdString();
        EXPECT_FALSE(raster.checkReadable(&error));
        expectReason(error, QStringLiteral("GDAL RasterIO failed."));
        error.clear();
        EXPECT_TRUE(raster.readWindow(window(0, 0, 200, 150, 100, 75), &error).isNull());
        expectReason(error, QStringLiteral("GDAL RasterIO failed."));
        error.clear();
        EXPECT_TRUE(raster.readReprojectedWindow(Vantrel::Core::Shapes::GisExtent(290000.0, 9115500.0, 296000.0,
                                                                                   9120000.0),
                                                 QStringLiteral("EPSG:32725"), 64, 48, &error)
                        .isNull());
        expectReason(error, QStringLiteral("GDAL warped RasterIO failed."));

        // The open's range scan is its read, with or without a cancel.
        GdalElevationOpenOptions cancellable;
        cancellable.cancelled = [] { return false; };
        for (const GdalElevationOpenOptions& options : {GdalElevationOpenOptions(), cancellable}) {
            GdalElevationProvider dem;
            error.clear();
            EXPECT_FALSE(dem.open(file, 1, &error, options));
            EXPECT_FALSE(dem.isOpen());
            expectReason(error, QStringLiteral("GDAL elevation RasterIO failed."));
        }
        GdalElevationOpenOptions noRange;
        noRange.valueRange = false;
        GdalElevationProvider dem;
        ASSERT_TRUE(dem.open(file, 1, &error, noRange));
        error.clear();
        EXPECT_TRUE(dem.readAll(&error).isEmpty());
        expectReason(error, QStringLiteral("GDAL elevation RasterIO failed."));

        EXPECT_EQ(g_rawMessages.load(), 0);
    }
}

// Whole files pass the check at every size class: read whole, and by corner
// and centre blocks past the whole-read size.
TEST_F(GdalRasterReadFailureTest, WholeFilesAreReadable)
{
    const struct {
        int width;
        int height;
        GDALDataType type;
        QStringList options;
    } cases[] = {{64, 48, GDT_Byte, {}},
                 {300, 200, GDT_Float32, {QStringLiteral("TILED=YES")}},
                 {5000, 3400, GDT_Byte, {QStringLiteral("TILED=YES"), QStringLiteral("COMPRESS=DEFLATE")}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QString file = path(QStringLiteral("whole-%1.tif").arg(c.width));
        RasterSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.type = c.type;
        spec.creationOptions = c.options;
        ASSERT_TRUE(createRaster(file, spec, [](int, int x, int y) { return (x + y) % 200; }));
        GdalRasterProvider raster;
        QString error;
        ASSERT_TRUE(raster.open(file, &error)) << error.toStdString();
        EXPECT_TRUE(raster.checkReadable(&error)) << error.toStdString();
        // The check leaves the tile cache alone.
        EXPECT_EQ(raster.memoryTileCacheStats().misses + raster.memoryTileCacheStats().insertions, 0);
    }
}

// A file whose end alone is cut: past the whole-read size the last block
// still tells.
TEST_F(GdalRasterReadFailureTest, LargeFileCutAtItsEndIsNotReadable)
{
    const QString file = path(QStringLiteral("large.tif"));
    RasterSpec spec;
    spec.width = 5000;
    spec.height = 3400;
    spec.creationOptions = {QStringLiteral("TILED=YES")};
    ASSERT_TRUE(createRaster(file, spec, [](int, int x, int y) { return (x * 7 + y) % 251; }));
    ASSERT_TRUE(QFile::resize(file, QFileInfo(file).size() - 70000));
    GdalRasterProvider raster;
    QString error;
    ASSERT_TRUE(raster.open(file, &error)) << error.toStdString();
    EXPECT_FALSE(raster.checkReadable(&error));
    expectReason(error, QStringLiteral("GDAL RasterIO failed."));
}

} // namespace
