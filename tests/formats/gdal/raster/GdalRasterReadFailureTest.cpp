#include "formats/gdal/raster/GdalElevationProvider.h"
#include "formats/gdal/raster/GdalRasterProvider.h"

#include "tests/formats/gdal/raster/RasterFixtures.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <cpl_error.h>
#include <gdal_priv.h>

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

// How a multi-band scene is laid out in its GeoTIFF, as tools write it, and
// the part of its length a cut leaves: the first colour bands whole and
// more, for band after band.
struct Layout {
    const char* name;
    QStringList options;
    double cut;
};

const Layout kStrips{"strips", {QStringLiteral("-co"), QStringLiteral("INTERLEAVE=PIXEL")}, 0.3};
const Layout kBandStrips{"band strips", {QStringLiteral("-co"), QStringLiteral("INTERLEAVE=BAND")}, 0.45};
const Layout kTiles{"tiles",
                    {QStringLiteral("-co"), QStringLiteral("TILED=YES"), QStringLiteral("-co"),
                     QStringLiteral("BLOCKXSIZE=128"), QStringLiteral("-co"), QStringLiteral("BLOCKYSIZE=128"),
                     QStringLiteral("-co"), QStringLiteral("COMPRESS=DEFLATE")},
                    0.3};
// Its only strip is its first block: cut anywhere, nothing reads.
const Layout kOneStrip{"one strip",
                       {QStringLiteral("-co"), QStringLiteral("COMPRESS=DEFLATE"), QStringLiteral("-co"),
                        QStringLiteral("BLOCKYSIZE=352")},
                       0.3};
const Layout kLayouts[] = {kStrips, kBandStrips, kTiles, kOneStrip};

class GdalRasterReadFailureTest : public TemporaryFolderTest {
protected:
    // A six-band 349 x 352 scene in UTM (the size of a Landsat sample),
    // written with gdal_translate in `layout`.
    QString scene(const QString& name, const Layout& layout)
    {
        const QString source = path(QStringLiteral("source-%1.tif").arg(name));
        RasterSpec spec;
        spec.width = 349;
        spec.height = 352;
        spec.bands = 6;
        spec.epsg = 32725;
        spec.geoTransform = std::array<double, 6>{288776.3, 28.5, 0.0, 9120761.0, 0.0, -28.5};
        EXPECT_TRUE(createRaster(source, spec, [](int band, int x, int y) { return 20 + (band * 31 + x + y) % 200; }));
        const QString file = path(name + QStringLiteral(".tif"));
        EXPECT_TRUE(translate(source, file, layout.options));
        return file;
    }

    // Where the first block's bytes start, from GDAL's GeoTIFF driver.
    static qint64 firstBlockOffset(const QString& file)
    {
        GDALDataset* dataset = GDALDataset::Open(file.toLocal8Bit().constData(), GDAL_OF_RASTER);
        const char* offset = dataset->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_0_0", "TIFF");
        const qint64 value = offset != nullptr ? QByteArray(offset).toLongLong() : 0;
        GDALClose(dataset);
        return value;
    }
};

void expectReason(const QString& error, const QString& words)
{
    EXPECT_TRUE(error.startsWith(words + QLatin1Char(' '))) << error.toStdString();
    EXPECT_GT(error.size(), words.size() + 1) << error.toStdString();
}

// A scene cut part way opens, passes the check with its damage said once in
// the library's words, and draws the rows that read while those past the cut
// stay transparent, straight and warped; nothing reaches the console. Its DEM
// reading (whole bands) still fails.
TEST_F(GdalRasterReadFailureTest, CutSceneShowsWhatReadsAndSaysTheDamage)
{
    for (const Layout& layout : {kStrips, kBandStrips, kTiles}) {
        SCOPED_TRACE(layout.name);
        const QString file = scene(QString::fromUtf8(layout.name).replace(QLatin1Char(' '), QLatin1Char('-')), layout);
        ASSERT_TRUE(QFile::resize(file, qint64(QFileInfo(file).size() * layout.cut)));
        const RawMessageCounter raw;

        GdalRasterProvider raster;
        QString error;
        ASSERT_TRUE(raster.open(file, &error)) << error.toStdString();
        EXPECT_TRUE(raster.checkReadable(&error)) << error.toStdString();
        const QString damage = raster.readDamage();
        expectReason(damage, QStringLiteral("GDAL RasterIO failed."));

        error.clear();
        const QImage straight = raster.readWindow(window(0, 0, 349, 352, 100, 100), &error);
        ASSERT_FALSE(straight.isNull()) << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(qAlpha(straight.pixel(50, 2)), 255);
        EXPECT_EQ(qAlpha(straight.pixel(50, 97)), 0);

        const QImage warped = raster.readReprojectedWindow(
            Vantrel::Core::Shapes::GisExtent(288776.3, 9120761.0 - 352 * 28.5, 288776.3 + 349 * 28.5, 9120761.0),
            QStringLiteral("EPSG:32725"), 100, 100, &error);
        ASSERT_FALSE(warped.isNull()) << error.toStdString();
        EXPECT_EQ(qAlpha(warped.pixel(50, 2)), 255);
        EXPECT_EQ(qAlpha(warped.pixel(50, 97)), 0);
        // The first damage found stays the one said.
        EXPECT_EQ(raster.readDamage(), damage);

        GdalElevationProvider dem;
        error.clear();
        EXPECT_FALSE(dem.open(file, 3, &error));
        expectReason(error, QStringLiteral("GDAL elevation RasterIO failed."));

        EXPECT_EQ(g_rawMessages.load(), 0);
        raster.close();
        EXPECT_TRUE(raster.readDamage().isEmpty());
    }
}

// A scene whose first block does not read (cut right behind its header, or
// a one-strip file cut anywhere) is refused, as is a read of it; a header
// cut short fails to open with GDAL's words. Nothing reaches the console.
TEST_F(GdalRasterReadFailureTest, SceneWhoseFirstReadFailsIsRefused)
{
    for (int c = 0; c < 5; ++c) {
        const Layout& layout = c < 4 ? kLayouts[c] : kOneStrip;
        SCOPED_TRACE(layout.name);
        const QString file = scene(QStringLiteral("first-%1").arg(c), layout);
        ASSERT_TRUE(QFile::resize(file, c < 4 ? firstBlockOffset(file) + 16 : qint64(QFileInfo(file).size() * layout.cut)));
        const RawMessageCounter raw;
        GdalRasterProvider raster;
        QString error;
        ASSERT_TRUE(raster.open(file, &error)) << error.toStdString();
        EXPECT_FALSE(raster.checkReadable(&error));
        expectReason(error, QStringLiteral("GDAL RasterIO failed."));
        error.clear();
        EXPECT_TRUE(raster.readWindow(window(0, 0, 349, 352, 100, 100), &error).isNull());
        expectReason(error, QStringLiteral("GDAL RasterIO failed."));

        ASSERT_TRUE(QFile::resize(file, 100));
        error.clear();
        EXPECT_FALSE(raster.open(file, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("GDAL could not open raster: %1\n").arg(file)))
            << error.toStdString();
        EXPECT_GT(error.size(), QStringLiteral("GDAL could not open raster: %1\n").arg(file).size());
        EXPECT_EQ(g_rawMessages.load(), 0);
    }
}

// Whole files pass the check with no damage at every size class and layout:
// a one-strip file by its first rows and block offsets alone.
TEST_F(GdalRasterReadFailureTest, WholeFilesAreReadable)
{
    const struct {
        int width;
        int height;
        GDALDataType type;
        QStringList options;
    } cases[] = {{64, 48, GDT_Byte, {}},
                 {300, 200, GDT_Float32, {QStringLiteral("TILED=YES")}},
                 {5000, 3400, GDT_Byte, {QStringLiteral("TILED=YES"), QStringLiteral("COMPRESS=DEFLATE")}},
                 {5000, 3400, GDT_Byte, {QStringLiteral("COMPRESS=DEFLATE"), QStringLiteral("BLOCKYSIZE=3400")}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        const QString file = path(QStringLiteral("whole-%1.tif").arg(&c - cases));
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
        EXPECT_TRUE(raster.readDamage().isEmpty()) << raster.readDamage().toStdString();
        // The check leaves the tile cache alone.
        EXPECT_EQ(raster.memoryTileCacheStats().misses + raster.memoryTileCacheStats().insertions, 0);
    }
}

// A file whose end alone is cut: its last block tells, in GeoTIFF's
// offsets (tiles, and strips of a raster past the whole-read size) or by a
// corner blocks of a format without them (a VRT of the cut file).
TEST_F(GdalRasterReadFailureTest, FileCutAtItsEndSaysTheDamage)
{
    const struct {
        const char* driver;
        int width;
        int height;
        QStringList options;
        qint64 cut;
    } cases[] = {{"GTiff", 5000, 3400, {QStringLiteral("TILED=YES")}, 70000},
                 {"GTiff", 5000, 3400, {}, 70000},
                 {"VRT", 5000, 3400, {QStringLiteral("TILED=YES")}, 70000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        const QString tif = path(QStringLiteral("large-%1.tif").arg(&c - cases));
        RasterSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.creationOptions = c.options;
        ASSERT_TRUE(createRaster(tif, spec, [](int, int x, int y) { return (x * 7 + y) % 251; }));
        ASSERT_TRUE(QFile::resize(tif, QFileInfo(tif).size() - c.cut));
        QString file = tif;
        if (QByteArray(c.driver) == "VRT") {
            file = path(QStringLiteral("large.vrt"));
            QFile vrt(file);
            ASSERT_TRUE(vrt.open(QIODevice::WriteOnly));
            vrt.write(QStringLiteral("<VRTDataset rasterXSize=\"%1\" rasterYSize=\"%2\"><VRTRasterBand "
                                     "dataType=\"Byte\" band=\"1\"><SimpleSource><SourceFilename "
                                     "relativeToVRT=\"1\">%3</SourceFilename><SourceBand>1</SourceBand>"
                                     "</SimpleSource></VRTRasterBand></VRTDataset>")
                          .arg(c.width)
                          .arg(c.height)
                          .arg(QFileInfo(tif).fileName())
                          .toUtf8());
        }
        const RawMessageCounter raw;
        GdalRasterProvider raster;
        QString error;
        ASSERT_TRUE(raster.open(file, &error)) << error.toStdString();
        EXPECT_TRUE(raster.checkReadable(&error)) << error.toStdString();
        expectReason(raster.readDamage(), QStringLiteral("GDAL RasterIO failed."));
        EXPECT_EQ(g_rawMessages.load(), 0);
    }
}

} // namespace

namespace {

// A raster of one large compressed strip (noise compresses badly): its
// first row would cost reading the whole strip, so its bytes are checked
// against the file's length instead. Whole it passes with no damage; cut, the
// check refuses it naming the strip, and nothing reaches the console.
TEST_F(GdalRasterReadFailureTest, OneLargeStripIsCheckedByItsLength)
{
    const QString file = path(QStringLiteral("strip.tif"));
    RasterSpec spec;
    spec.width = 2000;
    spec.height = 2000;
    spec.creationOptions = {QStringLiteral("COMPRESS=DEFLATE"), QStringLiteral("BLOCKYSIZE=2000")};
    ASSERT_TRUE(createRaster(file, spec, [](int, int x, int y) {
        std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 2246822519u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return double((h ^ (h >> 15)) & 255u);
    }));
    ASSERT_GT(QFileInfo(file).size(), 1 << 20);
    const RawMessageCounter raw;
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        if (cut)
            ASSERT_TRUE(QFile::resize(file, QFileInfo(file).size() - 1000));
        GdalRasterProvider raster;
        QString error;
        ASSERT_TRUE(raster.open(file, &error)) << error.toStdString();
        EXPECT_EQ(raster.checkReadable(&error), !cut) << error.toStdString();
        EXPECT_TRUE(raster.readDamage().isEmpty()) << raster.readDamage().toStdString();
        if (cut)
            EXPECT_TRUE(error.startsWith(QStringLiteral("GDAL RasterIO failed. Block 0, 0 of band 1 ends at byte ")))
                << error.toStdString();
    }
    EXPECT_EQ(g_rawMessages.load(), 0);
}

} // namespace
