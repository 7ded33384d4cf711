#include "globe/tiles/LocalDemLayer.h"

#include "globe/tiles/Terrarium.h"
#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <cpl_error.h>
#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

namespace GR = Vantrel3D::GlobeRuntime;
using LocalLayerTest::GridSpec;

// UTM 33N, 300 x 300 pixels of 30 m from (500000, 5000000) down and right:
// a ramp of 100 + 0.5 col + 0.25 row with a 20 x 20 no-data square at 200..219.
constexpr double kDemTestNoData = -9999.0;
constexpr double kDemTestX0 = 500000.0;
constexpr double kDemTestY0 = 5000000.0;
constexpr double kDemTestPixel = 30.0;

double localDemTestRamp(int col, int row)
{
    return 100.0 + 0.5 * col + 0.25 * row;
}

bool localDemTestInHole(int col, int row)
{
    return col >= 200 && col < 220 && row >= 200 && row < 220;
}

class LocalDemLayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path(const QString& name) const { return m_folder.filePath(name); }

    QString utmDem(const QStringList& creationOptions = {})
    {
        const QString file = path(QStringLiteral("utm.tif"));
        GridSpec spec;
        spec.width = 300;
        spec.height = 300;
        spec.projection = QStringLiteral("EPSG:32633");
        spec.geoTransform = std::array<double, 6>{kDemTestX0, kDemTestPixel, 0.0, kDemTestY0, 0.0, -kDemTestPixel};
        spec.noData = kDemTestNoData;
        spec.creationOptions = creationOptions;
        EXPECT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int x, int y) {
            return localDemTestInHole(x, y) ? kDemTestNoData : localDemTestRamp(x, y);
        }));
        return file;
    }

    // A small geographic DEM of one constant value around (10.5 E, 45.5 N).
    QString constantDem(double value)
    {
        const QString file = path(QStringLiteral("constant.tif"));
        GridSpec spec;
        spec.width = 20;
        spec.height = 20;
        spec.projection = QStringLiteral("EPSG:4326");
        spec.geoTransform = std::array<double, 6>{10.0, 0.05, 0.0, 46.0, 0.0, -0.05};
        EXPECT_TRUE(LocalLayerTest::createGrid(file, spec, [value](int, int, int) { return value; }));
        return file;
    }

    static double tileLongitude(GR::TileKey key, int i)
    {
        return 360.0 * (key.x + (i + 0.5) / 256.0) / std::ldexp(1.0, key.z) - 180.0;
    }

    static double tileLatitude(GR::TileKey key, int j)
    {
        const double n = std::ldexp(1.0, key.z);
        return std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * (key.y + (j + 0.5) / 256.0) / n))) * 180.0 / std::numbers::pi;
    }

    static double heightAt(const GR::DecodedTile& tile, int i, int j)
    {
        const std::uint8_t* p = tile.bytes.data() + (std::size_t(j) * 256 + i) * 4;
        return GR::terrariumHeight(p[0], p[1], p[2]);
    }

    static int alphaAt(const GR::DecodedTile& tile, int i, int j)
    {
        return tile.bytes[(std::size_t(j) * 256 + i) * 4 + 3];
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST_F(LocalDemLayerTest, FolderOrMissingPathIsNotFound)
{
    for (const QString& missing : {m_folder.path(), path(QStringLiteral("absent.tif"))}) {
        const GR::LocalDemResult result = GR::openLocalDem(missing, 1.0, 0.0);
        EXPECT_EQ(result.error, QStringLiteral("DEM file not found."));
        EXPECT_FALSE(result.reader);
    }
}

TEST_F(LocalDemLayerTest, UnitAndOffsetAreChecked)
{
    const QString file = constantDem(10.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double metresPerUnit;
        double offsetMetres;
        bool accepted;
    } cases[] = {
        {0.0, 0.0, false},       {-1.0, 0.0, false},    {nan, 0.0, false},      {1000.5, 0.0, false},
        {1.0, nan, false},       {1.0, 10000.5, false}, {1.0, -10000.5, false}, {1000.0, 0.0, true},
        {1.0, -10000.0, true},   {1.0, 10000.0, true},  {0.3048, 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.metresPerUnit << " " << c.offsetMetres);
        const GR::LocalDemResult result = GR::openLocalDem(file, c.metresPerUnit, c.offsetMetres);
        if (c.accepted) {
            EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            EXPECT_TRUE(result.reader);
        } else {
            EXPECT_EQ(result.error, QStringLiteral("Invalid elevation unit or offset."));
            EXPECT_FALSE(result.reader);
        }
    }
}

TEST_F(LocalDemLayerTest, GeoreferencingIsRequired)
{
    const QString file = path(QStringLiteral("plain.tif"));
    GridSpec spec;
    ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int x, int) { return x; }));
    const GR::LocalDemResult result = GR::openLocalDem(file, 1.0, 0.0);
    EXPECT_EQ(result.error, QStringLiteral("A valid coordinate system and geotransform are required for the DEM."));
    EXPECT_FALSE(result.reader);

    // A file GDAL cannot read gives the provider's own text.
    const QString junk = path(QStringLiteral("junk.tif"));
    QFile out(junk);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not a raster");
    out.close();
    const GR::LocalDemResult unreadable = GR::openLocalDem(junk, 1.0, 0.0);
    EXPECT_FALSE(unreadable.error.isEmpty());
    EXPECT_FALSE(unreadable.reader);
}

TEST_F(LocalDemLayerTest, TileOutsideTheDemIsTransparentWithItsKey)
{
    const GR::LocalDemResult result = GR::openLocalDem(utmDem(), 1.0, 0.0);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    for (const GR::TileKey key : {GR::TileKey{12, 0, 0}, GR::TileKey{3, 7, 7}, GR::TileKey{2000, 0, 0}}) {
        const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, key);
        EXPECT_EQ(tile.key, key);
        ASSERT_EQ(tile.bytes.size(), GR::kTileBytes);
        EXPECT_TRUE(std::all_of(tile.bytes.begin(), tile.bytes.end(), [](std::uint8_t b) { return b == 0; }));
    }
    EXPECT_TRUE(result.status->error.isEmpty());
}

// Inside the DEM the heights are gdalwarp's bilinear ones; the alpha is the
// summed weight of the neighbours with data, so it falls below 255 at the
// border and at the no-data square, and all-no-data pixels stay transparent.
TEST_F(LocalDemLayerTest, UtmTilesMatchGdalwarpAndWeighTheirNeighbours)
{
    const QString file = utmDem();
    const GR::LocalDemResult result = GR::openLocalDem(file, 1.0, 0.0);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_TRUE(result.hasCamera);
    EXPECT_DOUBLE_EQ(result.camera.pitch, 1.05);
    EXPECT_EQ(result.description, QStringLiteral("300 × 300 · GTiff · EPSG:32633"));
    ASSERT_TRUE(result.elevationRange.has_value());
    EXPECT_DOUBLE_EQ(result.elevationRange->first, 100.0 - 1.0 / 256.0);
    EXPECT_DOUBLE_EQ(result.elevationRange->second, 100.0 + 0.5 * 299 + 0.25 * 299 + 1.0 / 256.0);
    EXPECT_FLOAT_EQ(result.displayMinimum, 100.0f);

    // The centre of the no-data square, and the DEM's north-west corner.
    const std::array<double, 2> probes[] = {{kDemTestX0 + 210 * kDemTestPixel, kDemTestY0 - 210 * kDemTestPixel},
                                            {kDemTestX0, kDemTestY0}};
    for (const auto& probe : probes) {
        const auto lonLat = LocalLayerTest::transformPoint(QStringLiteral("EPSG:32633"), QStringLiteral("EPSG:4326"),
                                                           probe[0], probe[1]);
        const double lon = lonLat[0];
        const double lat = lonLat[1];
        const GR::TileKey key = LocalLayerTest::tileKeyAt(14, lon, lat);
        SCOPED_TRACE(testing::Message() << key.z << "/" << key.x << "/" << key.y);
        const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, key);
        ASSERT_EQ(tile.key, key);
        ASSERT_EQ(tile.bytes.size(), GR::kTileBytes);
        const auto warped = LocalLayerTest::warpTile(file, key.z, key.x, key.y, {QStringLiteral("-ot"),
                                                                                 QStringLiteral("Float32")});
        ASSERT_EQ(warped.size(), 1u);
        std::vector<double> xs;
        std::vector<double> ys;
        for (int j = 0; j < 256; ++j) {
            for (int i = 0; i < 256; ++i) {
                xs.push_back(tileLongitude(key, i));
                ys.push_back(tileLatitude(key, j));
            }
        }
        LocalLayerTest::transformPoints(QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:32633"), xs, ys);
        int compared = 0;
        int partial = 0;
        int transparent = 0;
        for (int j = 0; j < 256; ++j) {
            for (int i = 0; i < 256; ++i) {
                const std::size_t k = std::size_t(j) * 256 + i;
                const double col = (xs[k] - (kDemTestX0 + kDemTestPixel / 2)) / kDemTestPixel;
                const double row = ((kDemTestY0 - kDemTestPixel / 2) - ys[k]) / kDemTestPixel;
                int expectedAlpha = 0;
                if (col >= -0.5 && col <= 299.5 && row >= -0.5 && row <= 299.5) {
                    const double c0 = std::floor(col);
                    const double r0 = std::floor(row);
                    double w = 0.0;
                    for (int b = 0; b < 2; ++b) {
                        for (int a = 0; a < 2; ++a) {
                            const int c = int(c0) + a;
                            const int r = int(r0) + b;
                            if (c < 0 || r < 0 || c >= 300 || r >= 300 || localDemTestInHole(c, r))
                                continue;
                            w += (a ? col - c0 : 1.0 - (col - c0)) * (b ? row - r0 : 1.0 - (row - r0));
                        }
                    }
                    if (w >= 1e-6)
                        expectedAlpha = std::clamp(int(std::lround(w * 255.0)), 1, 255);
                }
                const int alpha = alphaAt(tile, i, j);
                ASSERT_NEAR(alpha, expectedAlpha, 1) << "pixel " << i << ", " << j;
                if (alpha == 0) {
                    ++transparent;
                    continue;
                }
                if (alpha < 255) {
                    ++partial;
                    continue;
                }
                const double reference = warped[0][std::size_t(j) * 256 + i];
                if (reference == kDemTestNoData)
                    continue;
                ASSERT_NEAR(heightAt(tile, i, j), reference, 0.01) << "pixel " << i << ", " << j;
                ++compared;
            }
        }
        EXPECT_GT(compared, 2000);
        EXPECT_GT(partial, 10);
        EXPECT_GT(transparent, 10);
    }
}

TEST_F(LocalDemLayerTest, FeetAreScaledBeforeEncoding)
{
    const GR::LocalDemResult result = GR::openLocalDem(constantDem(1000.0), 0.3048, 0.0);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, LocalLayerTest::tileKeyAt(10, 10.5, 45.5));
    const std::uint8_t* p = tile.bytes.data() + (128 * 256 + 128) * 4;
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2], 8466637u);
    ASSERT_TRUE(result.elevationRange.has_value());
    EXPECT_DOUBLE_EQ(result.elevationRange->first, std::floor(304.8 * 256) / 256 - 1.0 / 256);
    EXPECT_DOUBLE_EQ(result.elevationRange->second, std::ceil(304.8 * 256) / 256 + 1.0 / 256);
    EXPECT_FLOAT_EQ(result.displayMinimum, 304.8f);
    EXPECT_FLOAT_EQ(result.displayMaximum, 305.8f);
    EXPECT_TRUE(result.hasCamera);
}

TEST_F(LocalDemLayerTest, UnidentifiedSystemShowsEpsgZero)
{
    const QString file = path(QStringLiteral("laea.tif"));
    GridSpec spec;
    spec.width = 10;
    spec.height = 8;
    spec.projection = QStringLiteral("+proj=laea +lat_0=47.3 +lon_0=11.7 +x_0=1000 +y_0=2000 +ellps=GRS80 +units=m");
    spec.geoTransform = std::array<double, 6>{0.0, 100.0, 0.0, 5000.0, 0.0, -100.0};
    ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int x, int) { return x; }));
    const GR::LocalDemResult result = GR::openLocalDem(file, 1.0, 0.0);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.description, QStringLiteral("10 × 8 · GTiff · EPSG:0"));
}

TEST_F(LocalDemLayerTest, GlobalDemHasNoCameraAndNoLongitudeLimit)
{
    const QString file = path(QStringLiteral("world.tif"));
    GridSpec spec;
    spec.width = 360;
    spec.height = 180;
    spec.projection = QStringLiteral("EPSG:4326");
    spec.geoTransform = std::array<double, 6>{-180.0, 1.0, 0.0, 90.0, 0.0, -1.0};
    ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int x, int) { return 10.0 * x; }));
    const GR::LocalDemResult result = GR::openLocalDem(file, 1.0, 0.0);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_FALSE(result.hasCamera);
    EXPECT_EQ(result.description, QStringLiteral("360 × 180 · GTiff · EPSG:4326"));
    // Both ends of the world are served.
    for (const double longitude : {-179.7, 179.7}) {
        const GR::TileKey key = LocalLayerTest::tileKeyAt(6, longitude, 10.0);
        const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, key);
        EXPECT_GT(alphaAt(tile, 128, 128), 0) << longitude;
    }
}

// A block that cannot be read fails the tile; the cache wrapper keeps the
// error for the layer and answers with blank tiles from then on.
TEST_F(LocalDemLayerTest, BlockReadFailureLatchesTheLayerError)
{
    const QString file = utmDem({QStringLiteral("TILED=YES"), QStringLiteral("COMPRESS=DEFLATE")});
    const GR::LocalDemResult result = GR::openLocalDem(file, 1.0, 0.0);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    // Cut the file's tiles away under the open dataset, and drop what GDAL
    // cached while computing the value range.
    ASSERT_TRUE(QFile::resize(file, 400));
    const GIntBig cacheMax = GDALGetCacheMax64();
    GDALSetCacheMax64(0);
    GDALSetCacheMax64(cacheMax);

    const GR::TileKey key = LocalLayerTest::tileKeyAt(14, 15.05, 45.1);
    const GR::DecodedTile tile = LocalLayerTest::readTile(result.reader, key);
    EXPECT_EQ(tile.key, key);
    EXPECT_TRUE(std::all_of(tile.bytes.begin(), tile.bytes.end(), [](std::uint8_t b) { return b == 0; }));
    {
        std::lock_guard lock(result.status->mutex);
        // GDAL's reason follows the library's words.
        EXPECT_TRUE(result.status->error.startsWith(QStringLiteral("GDAL elevation RasterIO failed. ")))
            << result.status->error.toStdString();
    }
}

// World DEMs (edges on the world's edges, or pixels centred on them) span the
// world: no camera of their own, but one on their middle from the default
// distance. A smaller DEM and one without a known outline do not.
TEST_F(LocalDemLayerTest, WorldDemsSpanTheWorld)
{
    const struct {
        const char* name;
        LocalLayerTest::GeographicGrid grid;
        double lon0;
        double lat0;
    } cases[] = {{"world.tif", {720, 360, -180.0, 90.0, 0.5}, 0.0, 0.0},
                 {"centres.tif", {721, 361, -180.25, 90.25, 0.5}, 0.0, 0.0},
                 {"band.tif", {720, 100, -180.0, 60.0, 0.5}, 0.0, 35.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        const GridSpec spec = LocalLayerTest::geographicGrid(c.grid);
        ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int x, int y) { return 100.0 + x + y; }));
        const GR::LocalDemResult result = GR::openLocalDem(file, 1.0, 0.0);
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_FALSE(result.hasCamera);
        EXPECT_TRUE(result.spansWorld);
        const double lon0 = c.lon0 * std::numbers::pi / 180.0;
        const double lat0 = c.lat0 * std::numbers::pi / 180.0;
        EXPECT_NEAR(result.camera.target.x, std::cos(lat0) * std::cos(lon0), 1e-9);
        EXPECT_NEAR(result.camera.target.y, std::cos(lat0) * std::sin(lon0), 1e-9);
        EXPECT_NEAR(result.camera.target.z, std::sin(lat0), 1e-9);
        EXPECT_DOUBLE_EQ(result.camera.distance, GR::LocalDemResult().camera.distance);
        EXPECT_DOUBLE_EQ(result.camera.pitch, 0.0);
        const GR::TileKey key = LocalLayerTest::tileKeyAt(4, 170.0, c.lat0);
        EXPECT_GT(alphaAt(LocalLayerTest::readTile(result.reader, key), 128, 128), 0);
    }

    // A DEM narrower than half the world keeps its own camera.
    const GR::LocalDemResult small = GR::openLocalDem(constantDem(50.0), 1.0, 0.0);
    ASSERT_TRUE(small.error.isEmpty()) << small.error.toStdString();
    EXPECT_TRUE(small.hasCamera);
    EXPECT_FALSE(small.spansWorld);
    EXPECT_DOUBLE_EQ(small.camera.pitch, 1.05);

    // Corners beyond the visible disc of an orthographic view fail the outline.
    const QString offDisc = path(QStringLiteral("ortho.tif"));
    ASSERT_TRUE(LocalLayerTest::createGrid(offDisc, LocalLayerTest::offDiscGrid(), [](int, int, int) { return 10.0; }));
    const GR::LocalDemResult noOutline = GR::openLocalDem(offDisc, 1.0, 0.0);
    ASSERT_TRUE(noOutline.error.isEmpty()) << noOutline.error.toStdString();
    EXPECT_FALSE(noOutline.hasCamera);
    EXPECT_FALSE(noOutline.spansWorld);
}

// A cut DEM opens with what reads: its range from the blocks that read, the
// damage said once in the library's words with GDAL's reason, its first rows
// drawn and those past the cut transparent, and no GDAL line on the console.
TEST_F(LocalDemLayerTest, CutDemShowsWhatReads)
{
    const struct {
        const char* name;
        QStringList options;
    } cases[] = {{"tiles", {QStringLiteral("TILED=YES"), QStringLiteral("BLOCKXSIZE=64"), QStringLiteral("BLOCKYSIZE=64")}},
                 {"strips", {}},
                 {"compressed strips", {QStringLiteral("COMPRESS=DEFLATE"), QStringLiteral("BLOCKYSIZE=16")}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = utmDem(c.options);
        ASSERT_TRUE(QFile::resize(file, QFile(file).size() / 2));
        std::atomic<int> failures{0};
        CPLPushErrorHandlerEx(
            [](CPLErr level, CPLErrorNum, const char*) {
                if (level == CE_Failure || level == CE_Fatal)
                    ++*static_cast<std::atomic<int>*>(CPLGetErrorHandlerUserData());
            },
            &failures);
        // With a cancel flag, as the globe's layer jobs open it.
        const std::atomic<bool> cancel{false};
        const GR::LocalDemResult result = GR::openLocalDem(file, 1.0, 0.0, &cancel);
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_TRUE(result.reader);
        EXPECT_TRUE(result.status->damage.startsWith(QStringLiteral("GDAL elevation RasterIO failed. ")))
            << result.status->damage.toStdString();
        // The ramp's least value is at the top-left pixel; its greatest, at
        // the bottom right, is past the cut.
        EXPECT_FLOAT_EQ(result.displayMinimum, 100.0f);
        EXPECT_LT(result.displayMaximum, float(localDemTestRamp(299, 299)));
        EXPECT_GT(result.displayMaximum, float(localDemTestRamp(299, 60)));

        const GR::DecodedTile top = LocalLayerTest::readTile(result.reader, LocalLayerTest::tileKeyAt(15, 15.05, 45.135));
        const GR::DecodedTile bottom =
            LocalLayerTest::readTile(result.reader, LocalLayerTest::tileKeyAt(15, 15.05, 45.065));
        EXPECT_EQ(alphaAt(top, 128, 128), 255);
        EXPECT_GT(heightAt(top, 128, 128), 100.0);
        EXPECT_EQ(alphaAt(bottom, 128, 128), 0);
        {
            std::lock_guard lock(result.status->mutex);
            EXPECT_TRUE(result.status->error.isEmpty()) << result.status->error.toStdString();
        }
        CPLPopErrorHandler();
        EXPECT_EQ(failures.load(), 0);
    }
}
