#include "globe/tiles/GlobeImageryReader.h"

#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace {

using LocalLayerTest::GridSpec;

constexpr TileKey kImageryTestKey{10, 550, 360};

std::string globeImageryFailure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

class GlobeImageryReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // A Web Mercator raster on the pixel grid of kImageryTestKey, shifted by
    // `tiles` whole tiles eastwards.
    QString mercatorRaster(const QString& name, int bands, const LocalLayerTest::GridValue& value, bool alpha,
                           int tiles = 0)
    {
        const auto box = LocalLayerTest::mercatorTileBox(kImageryTestKey.z, kImageryTestKey.x + tiles,
                                                         kImageryTestKey.y);
        const double pixel = (box[2] - box[0]) / 256.0;
        GridSpec spec;
        spec.width = 256;
        spec.height = 256;
        spec.bands = bands;
        spec.type = GDT_Byte;
        spec.projection = QStringLiteral("EPSG:3857");
        spec.geoTransform = std::array<double, 6>{box[0], pixel, 0.0, box[3], 0.0, -pixel};
        spec.alphaLast = alpha;
        const QString file = m_folder.filePath(name);
        EXPECT_TRUE(LocalLayerTest::createGrid(file, spec, value));
        return file;
    }

    static const std::uint8_t* pixelAt(const DecodedTile& tile, int i, int j)
    {
        return tile.bytes.data() + (std::size_t(j) * 256 + i) * 4;
    }

    QTemporaryDir m_folder;
    const std::atomic<bool> m_notCancelled{false};
};

} // namespace

TEST_F(GlobeImageryReaderTest, KeysOutsideLevelsZeroToEighteenAreRefused)
{
    const QString file = mercatorRaster(QStringLiteral("a.tif"), 3, [](int, int, int) { return 9; }, false);
    for (const TileKey key : {TileKey{19, 0, 0}, TileKey{4, -1, 0}, TileKey{4, 0, 16}, TileKey{-1, 0, 0}})
        EXPECT_EQ(globeImageryFailure([&] { (void)Vantrel3D::readGlobeImagery(file, key, m_notCancelled); }),
                  "Invalid imagery tile key");
}

TEST_F(GlobeImageryReaderTest, RasterBesideTheTileLeavesTheBackground)
{
    const QString file = mercatorRaster(QStringLiteral("beside.tif"), 3, [](int, int, int) { return 9; }, false, 3);
    const DecodedTile tile = Vantrel3D::readGlobeImagery(file, kImageryTestKey, m_notCancelled);
    EXPECT_EQ(tile.key, kImageryTestKey);
    ASSERT_EQ(tile.bytes.size(), 262144u);
    for (std::size_t i = 0; i < tile.bytes.size(); i += 4) {
        ASSERT_EQ(tile.bytes[i], 45);
        ASSERT_EQ(tile.bytes[i + 1], 65);
        ASSERT_EQ(tile.bytes[i + 2], 90);
        ASSERT_EQ(tile.bytes[i + 3], 255);
    }
}

// Transparent pixels leave the background; half-transparent ones blend with it.
TEST_F(GlobeImageryReaderTest, AlphaBlendsOverTheBackground)
{
    const QString file = mercatorRaster(
        QStringLiteral("alpha.tif"), 4,
        [](int band, int x, int) { return band == 4 ? (x < 128 ? 0 : 128) : band == 1 ? 255 : 0; }, true);
    const DecodedTile tile = Vantrel3D::readGlobeImagery(file, kImageryTestKey, m_notCancelled);
    const double a = 128.0 / 255.0;
    for (int j = 10; j < 250; j += 20) {
        const std::uint8_t* left = pixelAt(tile, 40, j);
        EXPECT_EQ(left[0], 45);
        EXPECT_EQ(left[1], 65);
        EXPECT_EQ(left[2], 90);
        EXPECT_EQ(left[3], 255);
        const std::uint8_t* right = pixelAt(tile, 200, j);
        EXPECT_NEAR(right[0], 255 * a + (1 - a) * 45, 1.0);
        EXPECT_NEAR(right[1], (1 - a) * 65, 1.0);
        EXPECT_NEAR(right[2], (1 - a) * 90, 1.0);
        EXPECT_EQ(right[3], 255);
    }
}

// A UTM orthophoto: gdalwarp's bilinear tile composited over the background,
// within two levels.
TEST_F(GlobeImageryReaderTest, UtmTileMatchesGdalwarpOverTheBackground)
{
    const QString file = m_folder.filePath(QStringLiteral("utm.tif"));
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
    // A tile on the raster's west edge: covered and uncovered pixels.
    const auto corner = LocalLayerTest::transformPoint(QStringLiteral("EPSG:32633"), QStringLiteral("EPSG:4326"),
                                                       500000.0, 4997000.0);
    const auto at = LocalLayerTest::tileKeyAt(14, corner[0], corner[1]);
    const TileKey key{at.z, at.x, at.y};
    const DecodedTile tile = Vantrel3D::readGlobeImagery(file, key, m_notCancelled);
    const auto warped = LocalLayerTest::warpTile(file, key.z, key.x, key.y, {QStringLiteral("-dstalpha")});
    ASSERT_EQ(warped.size(), 4u);
    const int background[3] = {45, 65, 90};
    int covered = 0;
    int uncovered = 0;
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) {
            const std::size_t k = std::size_t(j) * 256 + i;
            const double alpha = warped[3][k] / 255.0;
            if (alpha > 0.0 && alpha < 1.0)
                continue; // gdalwarp's partial edge pixels
            const std::uint8_t* p = pixelAt(tile, i, j);
            for (int c = 0; c < 3; ++c) {
                const double expected = warped[std::size_t(c)][k] * alpha + (1 - alpha) * background[c];
                ASSERT_NEAR(p[c], expected, 2) << i << ", " << j << " channel " << c;
            }
            ++(alpha > 0 ? covered : uncovered);
        }
    }
    EXPECT_GT(covered, 1000);
    EXPECT_GT(uncovered, 1000);
}

TEST_F(GlobeImageryReaderTest, GeoreferencingIsRequired)
{
    const QString file = m_folder.filePath(QStringLiteral("plain.tif"));
    GridSpec spec;
    spec.type = GDT_Byte;
    spec.geoTransform.reset();
    ASSERT_TRUE(LocalLayerTest::createGrid(file, spec, [](int, int, int) { return 1; }));
    EXPECT_EQ(globeImageryFailure([&] { (void)Vantrel3D::readGlobeImagery(file, kImageryTestKey, m_notCancelled); }),
              "Imagery requires georeferencing");
}

TEST_F(GlobeImageryReaderTest, CancelledCallReturnsAnEmptyTile)
{
    const QString file = mercatorRaster(QStringLiteral("a.tif"), 3, [](int, int, int) { return 9; }, false);
    const std::atomic<bool> cancelled{true};
    const TileReader reader = Vantrel3D::globeImageryReader(file);
    const DecodedTile tile = reader(kImageryTestKey, cancelled);
    EXPECT_EQ(tile.key, (TileKey{0, 0, 0}));
    EXPECT_TRUE(tile.bytes.empty());
    const DecodedTile read = reader(kImageryTestKey, m_notCancelled);
    EXPECT_EQ(read.key, kImageryTestKey);
    EXPECT_EQ(pixelAt(read, 100, 100)[0], 9);
}
