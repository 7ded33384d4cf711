// Terrain configuration before resources exist, the terrain switches and the
// elevation queries over elevation tiles placed in the renderer's cache.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "tests/globe/renderer/TerrariumTestTile.h"

#include <gtest/gtest.h>

#include <QVulkanWindow>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Key = Vantrel3D::GlobeRuntime::TileKey;

constexpr double kPi = std::numbers::pi;

// The unit vector at fractional tile coordinates (fx, fy) of level z.
Vec3 tilePoint(int z, double fx, double fy)
{
    const double n = std::ldexp(1.0, z);
    const double longitude = fx / n * 2.0 * kPi - kPi;
    const double latitude = std::atan(std::sinh(kPi * (1.0 - 2.0 * fy / n)));
    return Vec3{std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude),
        std::sin(latitude)};
}

// The unit vector at texel position (px, py) of tile `key`; texel centres
// lie at whole numbers.
Vec3 texelPoint(Key key, double px, double py)
{
    return tilePoint(key.z, key.x + (px + 0.5) / 256.0, key.y + (py + 0.5) / 256.0);
}

void putElevation(VulkanRuntimeRenderer& renderer, Key key, std::vector<std::uint8_t> pixels, double low = 0.0,
    double high = 0.0, bool rangeValid = true)
{
    ElevTile& tile = renderer.elevTilesForTesting()[key];
    tile.state = 2;
    tile.pixels = std::move(pixels);
    tile.minHeight = low;
    tile.maxHeight = high;
    tile.rangeValid = rangeValid;
}

class TerrainQueryTest : public ::testing::Test {
protected:
    static RuntimeOptions offline()
    {
        RuntimeOptions options;
        options.networkEnabled = false;
        return options;
    }
    QVulkanWindow window;
};

TEST_F(TerrainQueryTest, ElevationUrlGainsTheTilePathOnlyForLercWithoutPlaceholders)
{
    const struct {
        const char* url;
        bool lerc;
        const char* expected;
    } cases[] = {
        {"http://127.0.0.1/ImageServer//", true, "http://127.0.0.1/ImageServer/tile/{z}/{y}/{x}"},
        {"http://127.0.0.1/ImageServer", true, "http://127.0.0.1/ImageServer/tile/{z}/{y}/{x}"},
        {"http://127.0.0.1/e/{z}/{y}/{x}", true, "http://127.0.0.1/e/{z}/{y}/{x}"},
        {"http://127.0.0.1/ImageServer/", false, "http://127.0.0.1/ImageServer/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VulkanRuntimeRenderer::elevationUrl(QString::fromLatin1(c.url), c.lerc), QString::fromLatin1(c.expected))
            << c.url;
    }
}

TEST_F(TerrainQueryTest, ConfigurationClampsAndIsStoredBeforeResources)
{
    VulkanRuntimeRenderer renderer(&window, offline());
    const QString url = QStringLiteral("http://127.0.0.1/e/{z}/{x}/{y}.png");
    renderer.configureTerrain(url, 20, 9.0f, false, false);
    EXPECT_EQ(renderer.terrainUrl(), url);
    EXPECT_EQ(renderer.terrainMaxZoom(), 16);
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 4.0f);
    EXPECT_FALSE(renderer.terrainLerc());
    EXPECT_TRUE(renderer.vectorDirty());
    EXPECT_EQ(renderer.redrawFrames(), 30);
    // Without resources nothing is dropped, so the revision stays.
    EXPECT_EQ(renderer.elevationRevision(), 0u);

    renderer.configureTerrain(url, -4, 0.01f, true, true);
    EXPECT_EQ(renderer.terrainMaxZoom(), 0);
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 0.3f);
    EXPECT_TRUE(renderer.terrainLerc());
    // A value that is not a number keeps the exaggeration.
    renderer.configureTerrain(url, 5, std::numeric_limits<float>::quiet_NaN(), true, false);
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 0.3f);
}

TEST_F(TerrainQueryTest, SwitchesFlipAndBoundTheExaggeration)
{
    VulkanRuntimeRenderer renderer(&window, offline());
    ASSERT_FLOAT_EQ(renderer.terrainExaggeration(), 1.8f);
    renderer.adjustTerrain(10.0f);
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 4.0f);
    EXPECT_EQ(renderer.redrawFrames(), 6);
    renderer.adjustTerrain(0.01f);
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 0.3f);
    renderer.adjustTerrain(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 0.3f);
    renderer.adjustTerrain(2.0f);
    EXPECT_FLOAT_EQ(renderer.terrainExaggeration(), 0.6f);

    ASSERT_TRUE(renderer.terrainEnabled());
    renderer.toggleTerrain();
    EXPECT_FALSE(renderer.terrainEnabled());
    EXPECT_EQ(renderer.redrawFrames(), 6);
    EXPECT_EQ(window.title(), renderer.statusText());
    renderer.toggleTerrain();
    EXPECT_TRUE(renderer.terrainEnabled());
}

TEST_F(TerrainQueryTest, ElevationInterpolatesResidentTexels)
{
    VulkanRuntimeRenderer renderer(&window, offline());
    const Key key{3, 4, 2};
    putElevation(renderer, key, terrariumTestTile([](int x, int y) { return 100.0 + x + 1000.0 * y; }));
    double height = 0.0;
    // Halfway between texels (10, 20) and (11, 20), a quarter of the way to row 21.
    ASSERT_TRUE(renderer.elevationAt(texelPoint(key, 10.5, 20.25), height));
    EXPECT_NEAR(height, 100.0 + 10.5 + 1000.0 * 20.25, 0.05);
    // Any length of the position vector names the same point.
    const Vec3 p = texelPoint(key, 10.0, 20.0);
    ASSERT_TRUE(renderer.elevationAt(Vec3{p.x * 3.0, p.y * 3.0, p.z * 3.0}, height));
    EXPECT_NEAR(height, 100.0 + 10.0 + 20000.0, 0.05);
    // Outside the tile nothing is resident.
    EXPECT_FALSE(renderer.elevationAt(tilePoint(3, 1.5, 1.5), height));
}

TEST_F(TerrainQueryTest, ElevationFallsBackToACoarserTileAroundAMissingSample)
{
    VulkanRuntimeRenderer renderer(&window, offline());
    const Key fine{3, 4, 2};
    std::vector<std::uint8_t> pixels = terrariumTestTile([](int, int) { return 500.0; });
    pixels[(std::size_t(10) * 256 + 10) * 4 + 3] = 0; // texel (10, 10) missing
    putElevation(renderer, fine, std::move(pixels));
    putElevation(renderer, Key{2, 2, 1}, terrariumTestTile([](int, int) { return 1000.0; }));
    double height = 0.0;
    ASSERT_TRUE(renderer.elevationAt(texelPoint(fine, 9.75, 9.75), height));
    EXPECT_NEAR(height, 1000.0, 1e-6) << "the missing texel weighs 0.0625";
    ASSERT_TRUE(renderer.elevationAt(texelPoint(fine, 100.0, 100.0), height));
    EXPECT_NEAR(height, 500.0, 1e-6);
    // Exactly on a present texel the missing neighbour weighs nothing.
    ASSERT_TRUE(renderer.elevationAt(texelPoint(fine, 9.0, 9.0), height));
    EXPECT_NEAR(height, 500.0, 1e-6);
}

TEST_F(TerrainQueryTest, NoElevationBeyondTheMercatorLimitOrWithoutDirection)
{
    VulkanRuntimeRenderer renderer(&window, offline());
    putElevation(renderer, Key{0, 0, 0}, terrariumTestTile([](int, int) { return 42.0; }));
    double height = -1.0;
    const double latitude = 86.0 * kPi / 180.0;
    EXPECT_FALSE(renderer.elevationAt(Vec3{std::cos(latitude), 0.0, std::sin(latitude)}, height));
    EXPECT_FALSE(renderer.elevationAt(Vec3{std::cos(latitude), 0.0, -std::sin(latitude)}, height));
    EXPECT_FALSE(renderer.elevationAt(Vec3{0.0, 0.0, 0.0}, height));
    EXPECT_FALSE(renderer.elevationAt(Vec3{std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0}, height));
    EXPECT_EQ(height, -1.0);
    ASSERT_TRUE(renderer.elevationAt(Vec3{1.0, 0.0, 0.0}, height));
    EXPECT_NEAR(height, 42.0, 1e-9);
}

TEST_F(TerrainQueryTest, DisplayedGroundIsClampedOnlyForNarrowSources)
{
    const auto below = terrariumTestTile([](int, int) { return -50.0; });
    {
        VulkanRuntimeRenderer renderer(&window, offline());
        putElevation(renderer, Key{0, 0, 0}, below);
        ASSERT_EQ(renderer.displayedGroundHeightAt(Vec3{1.0, 0.0, 0.0}), std::optional<double>(0.0));
        EXPECT_EQ(renderer.displayedGroundHeightAt(Vec3{0.0, 0.0, 1.0}), std::nullopt) << "beyond the limit";
        renderer.toggleTerrain();
        EXPECT_EQ(renderer.displayedGroundHeightAt(Vec3{0.0, 0.0, 1.0}), std::optional<double>(0.0));
    }
    RuntimeOptions wide = offline();
    wide.terrainLerc = true;
    VulkanRuntimeRenderer renderer(&window, wide);
    putElevation(renderer, Key{0, 0, 0}, below);
    const std::optional<double> shown = renderer.displayedGroundHeightAt(Vec3{1.0, 0.0, 0.0});
    ASSERT_TRUE(shown.has_value());
    EXPECT_NEAR(*shown, -50.0 * 1.8, 1e-4);
}

TEST_F(TerrainQueryTest, RasterHeightRangeBySource)
{
    const auto reader = [](Key key, const std::atomic<bool>&) { return Vantrel3D::GlobeRuntime::DecodedTile{key, {}}; };
    RuntimeOptions dem = offline();
    dem.demOverlay = reader;
    dem.demHeightRange = std::pair<double, double>{-100.0, 2000.0};
    RuntimeOptions demInverted = dem;
    demInverted.demHeightRange = std::pair<double, double>{2000.0, -100.0};
    RuntimeOptions lerc = offline();
    lerc.terrainLerc = true;
    const struct {
        const char* name;
        RuntimeOptions options;
        std::pair<double, double> expected;
    } cases[] = {
        {"web Terrarium", offline(), {-300.0 * 2.0, 8849.0 * 2.0}},
        {"DEM overlay with its range", dem, {-400.0 * 2.0, 2000.0 * 2.0}},
        {"DEM overlay with a reversed range", demInverted, {-33068.0 * 2.0, 32768.0 * 2.0}},
        {"LERC", lerc, {-33068.0 * 2.0, 32768.0 * 2.0}},
    };
    for (const auto& c : cases) {
        RuntimeOptions options = c.options;
        options.terrainExaggeration = 2.0f;
        VulkanRuntimeRenderer renderer(&window, options);
        const auto range = renderer.rasterTerrainHeightRange();
        EXPECT_NEAR(range.first, c.expected.first, 1e-9) << c.name;
        EXPECT_NEAR(range.second, c.expected.second, 1e-9) << c.name;
        renderer.toggleTerrain();
        EXPECT_EQ(renderer.rasterTerrainHeightRange(), (std::pair<double, double>{0.0, 0.0})) << c.name;
    }
}

TEST_F(TerrainQueryTest, ResidentHeightRangeFollowsReadyTiles)
{
    RuntimeOptions options = offline();
    options.terrainExaggeration = 2.0f;
    VulkanRuntimeRenderer renderer(&window, options);
    using Range = std::optional<std::pair<double, double>>;
    EXPECT_EQ(renderer.residentRasterTerrainHeightRange(false), (Range{{0.0, 0.0}}));
    EXPECT_EQ(renderer.residentRasterTerrainHeightRange(true), (Range{{-600.0, 0.0}}));

    putElevation(renderer, Key{1, 0, 0}, {}, 120.0, 1500.0);
    EXPECT_EQ(renderer.residentRasterTerrainHeightRange(false), (Range{{0.0, 3000.0}}));
    EXPECT_EQ(renderer.residentRasterTerrainHeightRange(true), (Range{{-600.0, 3000.0}}));
    // Narrow sources keep to 0..8849 m; requested tiles do not count.
    putElevation(renderer, Key{1, 1, 0}, {}, -20.0, 9500.0);
    renderer.elevTilesForTesting()[Key{1, 0, 1}] = ElevTile{.state = 1, .minHeight = -5000.0, .maxHeight = 20000.0};
    EXPECT_EQ(renderer.residentRasterTerrainHeightRange(false), (Range{{0.0, 8849.0 * 2.0}}));
    // A tile without a range answers with the whole band.
    putElevation(renderer, Key{1, 1, 1}, {}, 0.0, 0.0, false);
    EXPECT_EQ(renderer.residentRasterTerrainHeightRange(true), (Range{{-600.0, 8849.0 * 2.0}}));
    EXPECT_EQ(renderer.residentRasterTerrainHeightRange(false), (Range{{0.0, 8849.0 * 2.0}}));
    renderer.toggleTerrain();
    EXPECT_EQ(renderer.residentRasterTerrainHeightRange(true), (Range{{0.0, 0.0}}));

    RuntimeOptions wide = options;
    wide.terrainLerc = true;
    VulkanRuntimeRenderer lerc(&window, wide);
    putElevation(lerc, Key{1, 1, 0}, {}, -20.0, 9500.0);
    EXPECT_EQ(lerc.residentRasterTerrainHeightRange(true), (Range{{-640.0, 19000.0}}));

    RuntimeOptions meshOptions = options;
    meshOptions.terrainMeshProvider = [](const SurfaceCamera&) { return std::shared_ptr<const GlobeSceneMesh>(); };
    VulkanRuntimeRenderer meshRenderer(&window, meshOptions);
    EXPECT_EQ(meshRenderer.residentRasterTerrainHeightRange(false), std::nullopt);
}

} // namespace
