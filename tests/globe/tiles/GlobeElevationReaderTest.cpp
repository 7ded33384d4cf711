#include "globe/tiles/GlobeElevationReader.h"

#include "globe/tiles/Terrarium.h"
#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

using LocalLayerTest::GridSpec;

constexpr TileKey kElevationTestKey{10, 550, 360};

std::string globeElevationFailure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

Vantrel3D::HeightReference globeElevationMetres()
{
    Vantrel3D::HeightReference reference;
    reference.unit = QStringLiteral("m");
    reference.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    return reference;
}

class GlobeElevationReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // A geographic DEM whose columns are the tile's pixel columns (two more
    // on the west), reaching past the tile to the north and south.
    QString dem(const QString& name, const LocalLayerTest::GridValue& value, std::optional<double> noData = {})
    {
        const double n = 1024.0;
        const double pixel = 360.0 / (n * 256.0);
        const double west = kElevationTestKey.x / n * 360.0 - 180.0;
        const double north =
            std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * kElevationTestKey.y / n))) * 180.0 / std::numbers::pi;
        GridSpec spec;
        spec.width = 262;
        spec.height = 400;
        spec.projection = QStringLiteral("EPSG:4326");
        spec.geoTransform = std::array<double, 6>{west - 2 * pixel, pixel, 0.0, north + 40 * pixel, 0.0, -pixel};
        spec.noData = noData;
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

TEST_F(GlobeElevationReaderTest, HeightsEncodeAsTerrarium)
{
    const struct {
        double height;
        std::uint8_t r, g, b;
    } cases[] = {{0.0, 128, 0, 0}, {100.0, 128, 100, 0}, {-32768.0, 0, 0, 0}};
    for (const auto& c : cases) {
        const QString file = dem(QStringLiteral("h%1.tif").arg(c.height), [&c](int, int, int) { return c.height; });
        const DecodedTile tile =
            Vantrel3D::readGlobeElevation(file, globeElevationMetres(), kElevationTestKey, m_notCancelled);
        EXPECT_EQ(tile.key, kElevationTestKey);
        const std::uint8_t* p = pixelAt(tile, 128, 128);
        EXPECT_EQ(p[0], c.r) << c.height;
        EXPECT_EQ(p[1], c.g) << c.height;
        EXPECT_EQ(p[2], c.b) << c.height;
        EXPECT_EQ(p[3], 255) << c.height;
    }
}

// Column 2 + k of the DEM is tile column k, exactly: a no-data column voids
// its own tile column, and weighs 0 for the column west of it.
TEST_F(GlobeElevationReaderTest, NoDataVoidsOnlyWhereItWeighs)
{
    const int k = 100;
    const QString file = dem(QStringLiteral("hole.tif"), [](int, int x, int) { return x == 2 + k ? -9999.0 : 50.0; },
                             -9999.0);
    const DecodedTile tile =
        Vantrel3D::readGlobeElevation(file, globeElevationMetres(), kElevationTestKey, m_notCancelled);
    for (int j = 0; j < 256; j += 5) {
        const std::uint8_t* hole = pixelAt(tile, k, j);
        EXPECT_EQ(hole[0], 128);
        EXPECT_EQ(hole[1], 0);
        EXPECT_EQ(hole[2], 0);
        EXPECT_EQ(hole[3], 0);
        const std::uint8_t* west = pixelAt(tile, k - 1, j);
        EXPECT_EQ(west[3], 255) << j;
        EXPECT_DOUBLE_EQ(Vantrel3D::GlobeRuntime::terrariumHeight(west[0], west[1], west[2]), 50.0);
        EXPECT_EQ(pixelAt(tile, k + 1, j)[3], 255);
    }
}

TEST_F(GlobeElevationReaderTest, HeightBeyondTheEncodingFailsTheTile)
{
    const QString file = dem(QStringLiteral("high.tif"), [](int, int, int) { return 40000.0; });
    EXPECT_EQ(globeElevationFailure([&] {
                  (void)Vantrel3D::readGlobeElevation(file, globeElevationMetres(), kElevationTestKey,
                                                      m_notCancelled);
              }),
              "DEM height exceeds lossless Terrarium encoding range");
}

TEST_F(GlobeElevationReaderTest, DatumIsCheckedAtConstructionAndPerCall)
{
    const QString file = dem(QStringLiteral("flat.tif"), [](int, int, int) { return 1.0; });
    Vantrel3D::HeightReference unknown = globeElevationMetres();
    unknown.datum = Vantrel3D::HeightDatum::Unknown;
    Vantrel3D::HeightReference noGrid = globeElevationMetres();
    noGrid.datum = Vantrel3D::HeightDatum::Orthometric;
    for (const auto* reference : {&unknown, &noGrid}) {
        EXPECT_EQ(globeElevationFailure([&] { (void)Vantrel3D::globeElevationReader(file, *reference); }),
                  "Set a known DEM datum and geoid conversion before opening the globe");
    }
    EXPECT_EQ(globeElevationFailure([&] {
                  (void)Vantrel3D::readGlobeElevation(file, unknown, kElevationTestKey, m_notCancelled);
              }),
              "Globe DEM requires a known height datum");
    EXPECT_EQ(globeElevationFailure([&] {
                  (void)Vantrel3D::readGlobeElevation(file, noGrid, kElevationTestKey, m_notCancelled);
              }),
              "Globe DEM requires a geoid conversion");
    Vantrel3D::HeightReference furlongs = globeElevationMetres();
    furlongs.unit = QStringLiteral("furlong");
    EXPECT_EQ(globeElevationFailure([&] {
                  (void)Vantrel3D::readGlobeElevation(m_folder.filePath(QStringLiteral("absent.tif")), furlongs,
                                                      kElevationTestKey, m_notCancelled);
              }),
              "Unsupported DEM height unit. Use m, ft or us-ft.");
    EXPECT_EQ(globeElevationFailure([&] {
                  (void)Vantrel3D::readGlobeElevation(file, globeElevationMetres(), TileKey{19, 0, 0},
                                                      m_notCancelled);
              }),
              "Invalid elevation tile key");
}

// Feet over the geoid: each pixel is the height in metres plus the geoid's
// undulation at its own position.
TEST_F(GlobeElevationReaderTest, FeetOverTheGeoidAddTheUndulation)
{
    const QString file = dem(QStringLiteral("feet.tif"), [](int, int, int) { return 1000.0; });
    Vantrel3D::HeightReference reference;
    reference.unit = QStringLiteral("ft");
    reference.datum = Vantrel3D::HeightDatum::Orthometric;
    reference.geoidGrid = QStringLiteral("plane.gtx");
    reference.geoid = [](double longitude, double latitude) { return 10.0 + 2.0 * longitude - 0.5 * latitude; };
    const TileReader reader = Vantrel3D::globeElevationReader(file, reference);
    const DecodedTile tile = reader(kElevationTestKey, m_notCancelled);
    const double n = 1024.0;
    for (int j = 0; j < 256; j += 37) {
        const double latitude =
            std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * (kElevationTestKey.y + (j + 0.5) / 256.0) / n)))
            * 180.0 / std::numbers::pi;
        for (int i = 0; i < 256; i += 37) {
            const double longitude = (kElevationTestKey.x + (i + 0.5) / 256.0) / n * 360.0 - 180.0;
            const std::uint8_t* p = pixelAt(tile, i, j);
            ASSERT_EQ(p[3], 255);
            EXPECT_NEAR(Vantrel3D::GlobeRuntime::terrariumHeight(p[0], p[1], p[2]),
                        304.8 + 10.0 + 2.0 * longitude - 0.5 * latitude, 1.0 / 256.0);
        }
    }
}

TEST_F(GlobeElevationReaderTest, DemBesideTheTileIsVoidAndCancelIsEmpty)
{
    const QString file = dem(QStringLiteral("flat.tif"), [](int, int, int) { return 1.0; });
    const TileKey beside{10, 560, 360};
    const DecodedTile tile = Vantrel3D::readGlobeElevation(file, globeElevationMetres(), beside, m_notCancelled);
    EXPECT_EQ(tile.key, beside);
    ASSERT_EQ(tile.bytes.size(), 262144u);
    for (std::size_t i = 0; i < tile.bytes.size(); i += 4) {
        ASSERT_EQ(tile.bytes[i], 128);
        ASSERT_EQ(tile.bytes[i + 3], 0);
    }
    const std::atomic<bool> cancelled{true};
    const DecodedTile none = Vantrel3D::readGlobeElevation(file, globeElevationMetres(), kElevationTestKey, cancelled);
    EXPECT_EQ(none.key, (TileKey{0, 0, 0}));
    EXPECT_TRUE(none.bytes.empty());
}
