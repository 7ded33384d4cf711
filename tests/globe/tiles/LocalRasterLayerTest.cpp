#include "globe/tiles/LocalRasterLayer.h"

#include "globe/tiles/LocalDemLayer.h"
#include "globe/tiles/LocalTileSource.h"
#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

namespace GR = Vantrel3D::GlobeRuntime;
using LocalLayerTest::GridSpec;

// Counts GDAL failures that would have reached the console.
std::atomic<int> g_rawMessages{0};

class RawGdalMessages {
public:
    RawGdalMessages()
    {
        g_rawMessages = 0;
        CPLPushErrorHandler([](CPLErr level, CPLErrorNum, const char*) {
            if (level == CE_Failure || level == CE_Fatal)
                ++g_rawMessages;
        });
    }
    ~RawGdalMessages() { CPLPopErrorHandler(); }
    RawGdalMessages(const RawGdalMessages&) = delete;
    RawGdalMessages& operator=(const RawGdalMessages&) = delete;
};

// Tile 10/550/360 and its pixel size in Web Mercator metres.
constexpr GR::TileKey kRasterTestKey{10, 550, 360};

class LocalRasterLayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path(const QString& name) const { return m_folder.filePath(name); }

    // A Web Mercator raster on the pixel grid of kRasterTestKey, `width` x
    // `height` tile pixels from the tile's north-west corner.
    QString mercatorRaster(const QString& name, int bands, int width, int height, const LocalLayerTest::GridValue& value,
                           bool alphaLast = false)
    {
        const auto box = LocalLayerTest::mercatorTileBox(kRasterTestKey.z, kRasterTestKey.x, kRasterTestKey.y);
        const double pixel = (box[2] - box[0]) / 256.0;
        const QString file = path(name);
        GridSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bands = bands;
        spec.type = GDT_Byte;
        spec.projection = QStringLiteral("EPSG:3857");
        spec.geoTransform = std::array<double, 6>{box[0], pixel, 0.0, box[3], 0.0, -pixel};
        spec.alphaLast = alphaLast;
        EXPECT_TRUE(LocalLayerTest::createGrid(file, spec, value));
        return file;
    }

    static const std::uint8_t* pixelAt(const GR::DecodedTile& tile, int i, int j)
    {
        return tile.bytes.data() + (std::size_t(j) * 256 + i) * 4;
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST_F(LocalRasterLayerTest, OneBandFileKeepsItsOwnBands)
{
    const QString file = mercatorRaster(QStringLiteral("grey.tif"), 1, 256, 256, [](int, int, int) { return 77; });
    const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.bandCount, 1);
    EXPECT_EQ(result.description, QStringLiteral("256 × 256 · 1 bands"));
    EXPECT_TRUE(result.hasCamera);
    EXPECT_DOUBLE_EQ(result.camera.pitch, 0.0);
    const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, kRasterTestKey);
    EXPECT_EQ(tile.key, kRasterTestKey);
    const std::uint8_t* p = pixelAt(tile, 100, 100);
    EXPECT_EQ(p[0], 77);
    EXPECT_EQ(p[1], 77);
    EXPECT_EQ(p[2], 77);
    EXPECT_EQ(p[3], 255);
}

TEST_F(LocalRasterLayerTest, ChosenBandsBecomeRedGreenAndBlue)
{
    const QString file = mercatorRaster(QStringLiteral("rgb.tif"), 3, 256, 256,
                                        [](int band, int, int) { return band == 1 ? 10 : band == 2 ? 120 : 230; });
    const GR::LocalDemResult result = GR::openLocalRaster(file, {3, 2, 1});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.bandCount, 3);
    EXPECT_EQ(result.description, QStringLiteral("256 × 256 · 3 bands"));
    const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, kRasterTestKey);
    for (const auto& [i, j] : {std::pair{0, 0}, std::pair{128, 77}, std::pair{255, 255}}) {
        const std::uint8_t* p = pixelAt(tile, i, j);
        EXPECT_EQ(p[0], 230);
        EXPECT_EQ(p[1], 120);
        EXPECT_EQ(p[2], 10);
        EXPECT_EQ(p[3], 255);
    }
}

TEST_F(LocalRasterLayerTest, BandNumbersOutsideTheFileAreRefused)
{
    const QString file = mercatorRaster(QStringLiteral("rgb.tif"), 3, 16, 16, [](int, int, int) { return 1; });
    for (const std::array<int, 3> bands :
         {std::array<int, 3>{1, 2, 4}, std::array<int, 3>{0, 2, 1}, std::array<int, 3>{1, -1, 3}}) {
        const GR::LocalDemResult result = GR::openLocalRaster(file, bands);
        EXPECT_EQ(result.error, QStringLiteral("Invalid RGB band number."));
        EXPECT_FALSE(result.reader);
    }
}

// The alpha band joins the view as a fourth band and keeps its no-data
// columns transparent.
TEST_F(LocalRasterLayerTest, AlphaBandJoinsTheView)
{
    const QString file = mercatorRaster(
        QStringLiteral("rgba.tif"), 4, 256, 256,
        [](int band, int x, int) { return band == 4 ? (x < 64 ? 0 : 255) : 40 * band; }, true);
    const GR::LocalDemResult result = GR::openLocalRaster(file, {1, 2, 3});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.bandCount, 4);
    EXPECT_EQ(result.description, QStringLiteral("256 × 256 · 4 bands"));
    const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, kRasterTestKey);
    for (int j = 0; j < 256; j += 17) {
        EXPECT_EQ(pixelAt(tile, 10, j)[3], 0);
        EXPECT_EQ(pixelAt(tile, 62, j)[3], 0);
        const std::uint8_t* p = pixelAt(tile, 200, j);
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(p[0], 40);
        EXPECT_EQ(p[1], 80);
        EXPECT_EQ(p[2], 120);
    }
}

TEST_F(LocalRasterLayerTest, PartlyCoveredTileIsTransparentOutsideTheRaster)
{
    // The raster covers the tile's north-west quarter.
    const QString file = mercatorRaster(QStringLiteral("quarter.tif"), 3, 128, 128,
                                        [](int band, int, int) { return 50 * band; });
    const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, kRasterTestKey);
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) {
            const bool inside = i < 128 && j < 128;
            ASSERT_EQ(pixelAt(tile, i, j)[3], inside ? 255 : 0) << i << ", " << j;
        }
    }
    EXPECT_EQ(pixelAt(tile, 5, 5)[1], 100);

    // Tiles beside the raster, or at zooms without a tile size, are not read at all.
    for (const GR::TileKey beside : {GR::TileKey{kRasterTestKey.z, kRasterTestKey.x + 1, kRasterTestKey.y},
                                     GR::TileKey{2000, 0, 0}, GR::TileKey{-2000, 0, 0}}) {
        const GR::DecodedTile empty = LocalLayerTest::readTile(result.reader, beside);
        EXPECT_EQ(empty.key, beside);
        EXPECT_TRUE(std::all_of(empty.bytes.begin(), empty.bytes.end(), [](std::uint8_t b) { return b == 0; }));
    }
    std::lock_guard lock(result.status->mutex);
    EXPECT_TRUE(result.status->error.isEmpty());
}

// A UTM orthophoto: tile pixels are gdalwarp's (bilinear, to EPSG:3857) within
// two levels.
TEST_F(LocalRasterLayerTest, UtmTileMatchesGdalwarp)
{
    const QString file = path(QStringLiteral("utm.tif"));
    GridSpec spec;
    spec.width = 200;
    spec.height = 200;
    spec.bands = 3;
    spec.type = GDT_Byte;
    spec.projection = QStringLiteral("EPSG:32633");
    spec.geoTransform = std::array<double, 6>{500000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0};
    ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int band, int x, int y) {
        return band == 1 ? 20 + x : band == 2 ? 30 + y : 240 - x;
    }));
    const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_TRUE(result.hasCamera);
    const auto centre = LocalLayerTest::transformPoint(QStringLiteral("EPSG:32633"), QStringLiteral("EPSG:4326"),
                                                       503000.0, 4997000.0);
    const GR::TileKey key = LocalLayerTest::tileKeyAt(14, centre[0], centre[1]);
    const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, key);
    const auto warped = LocalLayerTest::warpTile(file, key.z, key.x, key.y, {QStringLiteral("-dstalpha")});
    ASSERT_EQ(warped.size(), 4u);
    int compared = 0;
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) {
            const std::size_t k = std::size_t(j) * 256 + i;
            const std::uint8_t* p = pixelAt(tile, i, j);
            if (warped[3][k] != 255 || p[3] != 255)
                continue;
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(p[c], warped[std::size_t(c)][k], 2) << i << ", " << j << " band " << c + 1;
            ++compared;
        }
    }
    EXPECT_GT(compared, 60000);
}

TEST_F(LocalRasterLayerTest, CoordinateSystemIsRequired)
{
    const QString file = path(QStringLiteral("plain.tif"));
    GridSpec spec;
    spec.type = GDT_Byte;
    spec.geoTransform = std::array<double, 6>{0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int, int) { return 1; }));
    const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
    EXPECT_EQ(result.error, QStringLiteral("A coordinate system and geotransform are required for the raster."));
    EXPECT_FALSE(result.reader);

    const GR::LocalDemResult missing = GR::openLocalRaster(path(QStringLiteral("absent.tif")), {0, 0, 0});
    EXPECT_FALSE(missing.error.isEmpty());
    EXPECT_FALSE(missing.reader);
}

// The band view lives in a temporary folder that goes with the last copy of
// the reader.
TEST_F(LocalRasterLayerTest, BandViewFolderGoesWithTheLastReader)
{
    const QString file = mercatorRaster(QStringLiteral("rgb.tif"), 3, 64, 64, [](int band, int, int) { return band; });
    const QString temporary = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const QByteArray previous = qgetenv("TMPDIR");
    const bool hadPrevious = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", temporary.toUtf8());
    GR::LocalDemResult result = GR::openLocalRaster(file, {2, 1, 3});
    if (hadPrevious)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();

    const auto folders = [&temporary] {
        return QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };
    ASSERT_EQ(folders().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(QDir(temporary).filePath(folders().first() + QStringLiteral("/rgb.vrt"))));

    GR::TileReader copy = result.reader;
    result = GR::LocalDemResult();
    EXPECT_EQ(folders().size(), 1);
    const GR::DecodedTile tile = LocalLayerTest::readTile(copy, {kRasterTestKey.z, kRasterTestKey.x, kRasterTestKey.y});
    EXPECT_EQ(pixelAt(tile, 3, 3)[0], 2);
    copy = nullptr;
    EXPECT_TRUE(folders().isEmpty());
}

// World rasters in EPSG:4326, with their outer edges on the world's edges and
// (a grid of whole degrees centred on them) half a pixel beyond: both open
// with a camera on the whole world and draw at their own resolution.
TEST_F(LocalRasterLayerTest, WorldRastersOpenAndDrawSharply)
{
    const struct {
        const char* name;
        LocalLayerTest::GeographicGrid grid;
    } cases[] = {{"edges.tif", {360, 180, -180.0, 90.0}}, {"centres.tif", {361, 181, -180.5, 90.5}}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const LocalLayerTest::GeographicGrid& c = entry.grid;
        const QString file = path(QString::fromLatin1(entry.name));
        const GridSpec spec = LocalLayerTest::geographicGrid(c, 3, GDT_Byte);
        // Squares of ten degrees in two colours.
        ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [&](int band, int x, int y) {
            const bool light =
                ((int(std::floor(c.west + x + 0.5)) + 180) / 10 + (int(std::floor(c.north - y - 0.5)) + 90) / 10) % 2;
            return band == 3 ? 90 : light ? 200 : 40;
        }));
        const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_TRUE(result.reader);
        EXPECT_TRUE(result.hasCamera);
        EXPECT_NEAR(result.camera.target.x, 1.0, 1e-9);
        EXPECT_NEAR(result.camera.target.y, 0.0, 1e-9);
        EXPECT_NEAR(result.camera.target.z, 0.0, 1e-9);
        EXPECT_DOUBLE_EQ(result.camera.distance, 9.0);
        EXPECT_EQ(result.description, QStringLiteral("%1 × %2 · 3 bands").arg(c.width).arg(c.height));

        // The whole world tile is covered, up to Mercator's edges.
        const GR::DecodedTile world = LocalLayerTest::readTile(result.reader, {0, 0, 0});
        for (const auto& [i, j] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {128, 128}})
            EXPECT_EQ(pixelAt(world, i, j)[3], 255) << i << ", " << j;
        // In the middle of a square, far from its neighbours, its own colour.
        for (const auto& [longitude, latitude] :
             {std::pair{5.0, 5.0}, {-175.0, -55.0}, {175.0, 75.0}, {-95.0, -75.0}, {15.0, 5.0}}) {
            const GR::TileKey key = LocalLayerTest::tileKeyAt(5, longitude, latitude);
            const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, key);
            const double n = 32.0;
            const double mercatorY = std::log(std::tan(M_PI / 4.0 + latitude * M_PI / 360.0));
            const int i = std::clamp(int((longitude + 180.0) / 360.0 * n * 256.0) - key.x * 256, 0, 255);
            const int j = std::clamp(int((1.0 - mercatorY / M_PI) / 2.0 * n * 256.0) - key.y * 256, 0, 255);
            const bool light = ((int(std::floor(longitude)) + 180) / 10 + (int(std::floor(latitude)) + 90) / 10) % 2;
            const std::uint8_t* p = pixelAt(tile, i, j);
            EXPECT_EQ(p[3], 255) << longitude << ", " << latitude;
            EXPECT_NEAR(p[0], light ? 200 : 40, 3) << longitude << ", " << latitude;
            EXPECT_EQ(p[2], 90) << longitude << ", " << latitude;
        }
        std::lock_guard lock(result.status->mutex);
        EXPECT_TRUE(result.status->error.isEmpty()) << result.status->error.toStdString();
    }
}

// A world image of one colour meets itself at the antimeridian without a
// seam: the columns of the tiles on both sides of 180 degrees, from the
// coarse zooms where a tile pixel is wider than the image's to the deep ones
// where it is narrower, are opaque and of the image's colour up to the edge
// (the warped view's grid once ended up to half a pixel short of 180 degrees
// east, and the tile pixels beyond stayed transparent).
TEST_F(LocalRasterLayerTest, AWorldImageWrapsWithoutASeam)
{
    const struct {
        const char* name;
        LocalLayerTest::GeographicGrid grid;
    } cases[] = {{"720.tif", {720, 360, -180.0, 90.0, 0.5}},
                 {"1000.tif", {1000, 500, -180.0, 90.0, 0.36}},
                 {"2048.tif", {2048, 1024, -180.0, 90.0, 360.0 / 2048}}};
    const std::uint8_t colour[3] = {200, 150, 100};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString file = path(QString::fromLatin1(entry.name));
        ASSERT_TRUE(LocalLayerTest::createGrid(file, LocalLayerTest::geographicGrid(entry.grid, 3, GDT_Byte),
                                               [&](int band, int, int) { return colour[band - 1]; }));
        const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        for (int z = 1; z <= 9; z += 2) {
            SCOPED_TRACE(z);
            const int last = (1 << z) - 1;
            for (const double latitude : {0.0, 60.0, -75.0}) {
                const GR::TileKey east = LocalLayerTest::tileKeyAt(z, 179.99, latitude);
                ASSERT_EQ(east.x, last);
                const GR::TileKey west{z, 0, east.y};
                const GR::DecodedTile eastTile = LocalLayerTest::readTile(result.reader, east);
                const GR::DecodedTile westTile = LocalLayerTest::readTile(result.reader, west);
                for (int j = 0; j < 256; j += 15) {
                    for (const auto& [tile, i] : {std::pair{&eastTile, 254}, {&eastTile, 255}, {&westTile, 0},
                                                  {&westTile, 1}}) {
                        const std::uint8_t* p = pixelAt(*tile, i, j);
                        ASSERT_EQ(p[3], 255) << latitude << ": column " << i << ", row " << j;
                        for (int k = 0; k < 3; ++k)
                            ASSERT_NEAR(p[k], colour[k], 1) << latitude << ": column " << i << ", row " << j;
                    }
                }
            }
        }
        std::lock_guard lock(result.status->mutex);
        EXPECT_TRUE(result.status->error.isEmpty()) << result.status->error.toStdString();
    }
}

// A geographic raster inside Mercator's latitudes keeps its whole grid and
// its camera; one reaching a pole keeps its extent's camera and description.
TEST_F(LocalRasterLayerTest, GeographicRastersKeepTheirCameras)
{
    const struct {
        const char* name;
        LocalLayerTest::GeographicGrid grid;
    } cases[] = {{"alps.tif", {40, 20, 10.0, 46.0, 0.05}}, {"arctic.tif", {90, 30, 20.0, 90.0, 1.0}}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const LocalLayerTest::GeographicGrid& c = entry.grid;
        const QString file = path(QString::fromLatin1(entry.name));
        const GridSpec spec = LocalLayerTest::geographicGrid(c, 1, GDT_Byte);
        ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int, int) { return 120; }));
        const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_TRUE(result.hasCamera);
        const double east = c.west + c.width * c.pixel;
        const double south = c.north - c.height * c.pixel;
        const double lon0 = 0.5 * (c.west + east) * M_PI / 180.0;
        const double lat0 = 0.5 * (south + c.north) * M_PI / 180.0;
        EXPECT_NEAR(result.camera.target.x, std::cos(lat0) * std::cos(lon0), 1e-12);
        EXPECT_NEAR(result.camera.target.y, std::cos(lat0) * std::sin(lon0), 1e-12);
        EXPECT_NEAR(result.camera.target.z, std::sin(lat0), 1e-12);
        const double span = std::max(c.height * c.pixel, std::cos(lat0) * c.width * c.pixel) * M_PI / 180.0;
        EXPECT_NEAR(result.camera.distance, span * 2.5, 1e-12);
        EXPECT_DOUBLE_EQ(result.camera.pitch, 0.0);
        EXPECT_EQ(result.description, QStringLiteral("%1 × %2 · 1 bands").arg(c.width).arg(c.height));
        const GR::TileKey key = LocalLayerTest::tileKeyAt(6, c.west + 1.0, south + 1.0);
        const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, key);
        EXPECT_TRUE(std::any_of(tile.bytes.begin(), tile.bytes.end(), [](std::uint8_t b) { return b == 120; }));
    }
}

// A sparse 100000 x 100000 RGB raster without overviews over Mercator's
// latitudes: warping the source pixels under a coarse tile would take many
// minutes and gigabytes. A coarse tile is read from one sample per pixel, and a
// source destroyed while its workers read lets them go at once.
TEST_F(LocalRasterLayerTest, HugeRasterReadsStayBoundedAndStop)
{
    GridSpec spec;
    spec.width = 100000;
    spec.height = 100000;
    spec.bands = 3;
    spec.type = GDT_Byte;
    spec.projection = QStringLiteral("EPSG:4326");
    spec.geoTransform = std::array<double, 6>{-180.0, 0.0036, 0.0, 85.0, 0.0, -0.0017};
    spec.creationOptions = {QStringLiteral("SPARSE_OK=TRUE"), QStringLiteral("TILED=YES")};
    const QString file = path(QStringLiteral("huge.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, {}));
    const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();

    // Blocks never written read as zeros: black and opaque.
    const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, {2, 2, 1});
    const std::uint8_t* p = pixelAt(tile, 128, 128);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[3], 255);
    {
        std::lock_guard lock(result.status->mutex);
        EXPECT_TRUE(result.status->error.isEmpty()) << result.status->error.toStdString();
    }

    {
        GR::LocalTileSource source(result.reader, GR::LocalTileSource::RasterWorkers);
        const GR::TileKey keys[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
        for (const GR::TileKey key : keys)
            ASSERT_TRUE(source.request(key));
        // Destroyed once a worker is inside a read (or, on a fast machine,
        // once all are done).
        const int reads = 1 + int(std::size(keys));
        while (result.status->activeReads.load() == 0 && result.status->completedReads.load() < reads)
            std::this_thread::yield();
    }
    GR::LocalTileSource::waitForStoppedWorkers();
    EXPECT_EQ(result.status->activeReads.load(), 0);
    std::lock_guard lock(result.status->mutex);
    EXPECT_TRUE(result.status->error.isEmpty()) << result.status->error.toStdString();
}

// A three-band image cut part way loads as imagery (plain, through a band
// view, with its overviews cut away, and geographic, through its latitude
// view) and as terrain, and says
// what did not read in the library's words with GDAL's reason, drawing its
// first rows while those past the cut stay transparent. One cut behind its
// header is refused at once with GDAL's reason. No GDAL line reaches the
// console.
TEST_F(LocalRasterLayerTest, CutFileShowsWhatReadsOrIsRefused)
{
    const auto value = [](int band, int x, int y) { return 40 + (band * 50 + x * 3 + y) % 150; };
    const QString image = mercatorRaster(QStringLiteral("cut.tif"), 3, 256, 256, value);
    ASSERT_TRUE(QFile::resize(image, QFileInfo(image).size() * 3 / 10));
    // Rows past Web Mercator's latitudes: shown through a view of the rest.
    GridSpec world = LocalLayerTest::geographicGrid({256, 256, -10.0, 89.0, 0.5}, 3, GDT_Byte);
    const QString geographic = path(QStringLiteral("cut-geographic.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(geographic, world, value));
    ASSERT_TRUE(QFile::resize(geographic, QFileInfo(geographic).size() * 3 / 10));
    const QString header = mercatorRaster(QStringLiteral("header.tif"), 3, 256, 256, value);
    GDALDatasetH opened = GDALOpen(header.toLocal8Bit().constData(), GA_ReadOnly);
    ASSERT_NE(opened, nullptr);
    const qint64 firstBlock =
        QByteArray(GDALGetMetadataItem(GDALGetRasterBand(opened, 1), "BLOCK_OFFSET_0_0", "TIFF")).toLongLong();
    GDALClose(opened);
    ASSERT_TRUE(QFile::resize(header, firstBlock + 16));

    // Overviews a separate run added after the image: their directories
    // follow its tiles, and a cut halfway loses them all.
    GridSpec pyramidSpec;
    pyramidSpec.width = 1024;
    pyramidSpec.height = 1024;
    pyramidSpec.bands = 3;
    pyramidSpec.type = GDT_Byte;
    pyramidSpec.projection = QStringLiteral("EPSG:3857");
    const auto box = LocalLayerTest::mercatorTileBox(kRasterTestKey.z, kRasterTestKey.x, kRasterTestKey.y);
    pyramidSpec.geoTransform =
        std::array<double, 6>{box[0], (box[2] - box[0]) / 1024.0, 0.0, box[3], 0.0, -(box[2] - box[0]) / 1024.0};
    pyramidSpec.creationOptions = {QStringLiteral("TILED=YES")};
    const QString pyramid = path(QStringLiteral("pyramid.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(pyramid, pyramidSpec, value));
    {
        GDALDatasetH dataset = GDALOpen(pyramid.toUtf8().constData(), GA_Update);
        ASSERT_NE(dataset, nullptr);
        int factors[] = {2, 4, 8};
        ASSERT_EQ(GDALBuildOverviews(dataset, "AVERAGE", 3, factors, 0, nullptr, nullptr, nullptr), CE_None);
        GDALClose(dataset);
    }
    ASSERT_TRUE(QFile::resize(pyramid, QFileInfo(pyramid).size() / 2));

    const RawGdalMessages raw;
    const struct {
        const char* name;
        GR::LocalDemResult result;
        const char* words; // null: loads in part
    } cases[] = {{"imagery", GR::openLocalRaster(image, {0, 0, 0}), nullptr},
                 {"with overviews", GR::openLocalRaster(pyramid, {0, 0, 0}), nullptr},
                 {"band view", GR::openLocalRaster(image, {3, 2, 1}), nullptr},
                 {"geographic", GR::openLocalRaster(geographic, {0, 0, 0}), nullptr},
                 {"behind its header", GR::openLocalRaster(header, {0, 0, 0}), "GDAL RasterIO failed. "},
                 {"terrain", GR::openLocalDem(image, 1.0, 0.0), nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.words != nullptr) {
            EXPECT_TRUE(c.result.error.startsWith(QString::fromUtf8(c.words))) << c.result.error.toStdString();
            EXPECT_GT(c.result.error.size(), qsizetype(std::strlen(c.words)) + 10) << c.result.error.toStdString();
            EXPECT_FALSE(c.result.reader);
            continue;
        }
        ASSERT_TRUE(c.result.error.isEmpty()) << c.result.error.toStdString();
        ASSERT_TRUE(c.result.reader);
        const bool terrain = QByteArray(c.name) == "terrain";
        const QString damage = c.result.status->damage;
        EXPECT_TRUE(damage.startsWith(terrain ? QStringLiteral("GDAL elevation RasterIO failed. ")
                                              : QStringLiteral("GDAL RasterIO failed. ")))
            << damage.toStdString();
        if (QByteArray(c.name) == "geographic")
            continue; // drawn on other tiles
        const GR::DecodedTile tile = LocalLayerTest::readTile(c.result.reader, kRasterTestKey);
        EXPECT_EQ(pixelAt(tile, 100, 3)[3], 255);
        EXPECT_EQ(pixelAt(tile, 100, 250)[3], 0);
        std::lock_guard lock(c.result.status->mutex);
        EXPECT_TRUE(c.result.status->error.isEmpty()) << c.result.status->error.toStdString();
        EXPECT_EQ(c.result.status->damage, damage);
    }
    EXPECT_EQ(g_rawMessages.load(), 0);
}

// A polar stereographic raster holds its pole: as imagery and as terrain
// the globe's content reaches the last row of tiles before the pole (Web
// Mercator's edge) all round, and the camera looks down from above the pole.
TEST_F(LocalRasterLayerTest, PolarRastersReachTheirPoles)
{
    const struct {
        const char* crs;
        bool south;
    } poles[] = {{"EPSG:3031", true}, {"EPSG:3413", false}};
    constexpr int kZoom = 3;
    for (const auto& pole : poles) {
        SCOPED_TRACE(pole.crs);
        // 316 x 316 cells of 25 km around the pole: its edges come no nearer
        // than about 50 degrees of latitude to it.
        GridSpec spec;
        spec.width = 316;
        spec.height = 316;
        spec.type = GDT_Float32;
        spec.projection = QString::fromLatin1(pole.crs);
        spec.geoTransform = std::array<double, 6>{-3950000.0, 25000.0, 0.0, 3950000.0, 0.0, -25000.0};
        const QString file = path(QStringLiteral("polar-%1.tif").arg(pole.south ? QStringLiteral("south") : QStringLiteral("north")));
        ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int, int) { return 200.0; }));
        const GR::LocalDemResult layers[] = {GR::openLocalRaster(file, {0, 0, 0}), GR::openLocalDem(file, 1.0, 0.0)};
        for (const GR::LocalDemResult& layer : layers) {
            ASSERT_TRUE(layer.error.isEmpty()) << layer.error.toStdString();
            ASSERT_TRUE(layer.hasCamera);
            EXPECT_GT(std::abs(layer.camera.target.z), 0.99);
            EXPECT_EQ(layer.camera.target.z < 0.0, pole.south);
            const int row = pole.south ? (1 << kZoom) - 1 : 0;
            for (int x = 0; x < (1 << kZoom); ++x) {
                SCOPED_TRACE(x);
                const GR::DecodedTile tile = LocalLayerTest::readTile(layer.reader, {kZoom, x, row});
                // The tile's rows nearest the pole.
                EXPECT_GT(pixelAt(tile, 128, pole.south ? 250 : 5)[3], 0);
            }
            std::lock_guard lock(layer.status->mutex);
            EXPECT_TRUE(layer.status->error.isEmpty()) << layer.status->error.toStdString();
        }
    }
}

// A one-band raster with a colour table (as GDAL's utm.tif) shows the
// table's colours, never a blend of two entries and never the grey of its
// indices.
TEST_F(LocalRasterLayerTest, PalettedRasterShowsItsColours)
{
    GridSpec spec;
    spec.width = 200;
    spec.height = 200;
    spec.type = GDT_Byte;
    spec.projection = QStringLiteral("EPSG:32633");
    spec.geoTransform = std::array<double, 6>{500000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0};
    const QString file = path(QStringLiteral("paletted.tif"));
    // Red on the west, green on the east, a blue square in the middle.
    ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int x, int y) {
        return x >= 90 && x < 110 && y >= 90 && y < 110 ? 3 : x < 100 ? 1 : 2;
    }));
    {
        GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_Update);
        ASSERT_NE(dataset, nullptr);
        GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
        const GDALColorEntry entries[] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
        for (int i = 0; i < 4; ++i)
            GDALSetColorEntry(table, i, &entries[i]);
        GDALSetRasterColorTable(GDALGetRasterBand(dataset, 1), table);
        GDALDestroyColorTable(table);
        GDALClose(dataset);
    }
    const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    // The raster's middle: 503000 E, 4997000 N in UTM 33N.
    const auto centre = LocalLayerTest::transformPoint(QStringLiteral("EPSG:32633"), QStringLiteral("EPSG:4326"),
                                                       503000.0, 4997000.0);
    const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, LocalLayerTest::tileKeyAt(13, centre[0], centre[1]));
    int counts[3] = {};
    for (std::size_t i = 0; i < tile.bytes.size(); i += 4) {
        const std::uint8_t* p = tile.bytes.data() + i;
        if (p[3] == 0)
            continue; // beyond the raster
        ASSERT_EQ(p[3], 255) << i / 4;
        const int entry = p[0] == 255 && p[1] == 0 && p[2] == 0   ? 0
                          : p[0] == 0 && p[1] == 255 && p[2] == 0 ? 1
                          : p[0] == 0 && p[1] == 0 && p[2] == 255 ? 2
                                                                  : -1;
        ASSERT_GE(entry, 0) << i / 4 << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        ++counts[entry];
    }
    EXPECT_GT(counts[0], 1000);
    EXPECT_GT(counts[1], 1000);
    EXPECT_GT(counts[2], 100);
}

// One-strip GeoTIFFs of more than a megabyte, damaged as downloads and
// writers damage them, are said in the library's words at the open or at
// the first tile that meets the damage; no GDAL line reaches the console.
TEST_F(LocalRasterLayerTest, DamagedOneStripFilesAreSaid)
{
    using LocalLayerTest::StripDamage;
    const QStringList deflate{QStringLiteral("COMPRESS=DEFLATE")};
    const QStringList lzw{QStringLiteral("COMPRESS=LZW")};
    const QStringList jpeg{QStringLiteral("COMPRESS=JPEG"), QStringLiteral("JPEG_QUALITY=95")};
    const QStringList bigTiff{QStringLiteral("COMPRESS=DEFLATE"), QStringLiteral("BIGTIFF=YES")};
    const struct {
        const char* name;
        QStringList options;
        StripDamage damage;
    } cases[] = {
        {"deflate-garbage", deflate, StripDamage::Garbage}, {"deflate-zeros", deflate, StripDamage::Zeros},
        {"deflate-header", deflate, StripDamage::OffsetIntoHeader}, {"lzw-garbage", lzw, StripDamage::Garbage},
        {"lzw-zeros", lzw, StripDamage::Zeros}, {"lzw-header", lzw, StripDamage::OffsetIntoHeader},
        {"jpeg-garbage", jpeg, StripDamage::Garbage}, {"jpeg-zeros", jpeg, StripDamage::Zeros},
        {"jpeg-header", jpeg, StripDamage::OffsetIntoHeader},
        {"bigtiff-garbage", bigTiff, StripDamage::Garbage}, {"bigtiff-zeros", bigTiff, StripDamage::Zeros},
        {"bigtiff-header", bigTiff, StripDamage::OffsetIntoHeader}, {"third-band", deflate, StripDamage::ThirdBand},
    };
    const GR::TileKey key = LocalLayerTest::tileKeyAt(7, 10.5, 49.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".tif"));
        ASSERT_TRUE(LocalLayerTest::createDamagedOneStrip(file, c.options, c.damage));
        const RawGdalMessages raw;
        const GR::LocalDemResult result = GR::openLocalRaster(file, {0, 0, 0});
        QString said = result.error;
        if (result.reader) {
            LocalLayerTest::readTile(result.reader, key);
            std::lock_guard lock(result.status->mutex);
            said = result.status->error.isEmpty() ? result.status->damage : result.status->error;
        }
        EXPECT_TRUE(said.startsWith(QStringLiteral("GDAL RasterIO failed. "))
                    || said.startsWith(QStringLiteral("GDAL warped RasterIO failed. ")))
            << said.toStdString();
        EXPECT_EQ(g_rawMessages.load(), 0);
    }
}
