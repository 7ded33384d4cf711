// Decoded tiles from local readers reach the GPU through the frame's
// intake: budgets, refused and failed uploads, a staging buffer that cannot
// be made, and elevation tiles of a wrong size.

#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include "tests/globe/renderer/TerrariumTestTile.h"

#include "globe/cells/SphereGeometry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Key = Vantrel3D::GlobeRuntime::TileKey;
using Tile = Vantrel3D::GlobeRuntime::DecodedTile;

// A checker of two colours, one square per 32 texels.
Tile checkerTile(Key key, const std::atomic<bool>&)
{
    // Made once: readers run on every tile of the churn.
    static const std::vector<std::uint8_t> checker = colourTexture([](int x, int y) {
        return ((x / 32 + y / 32) % 2 == 0) ? QColor(200, 40, 40) : QColor(40, 40, 200);
    });
    return Tile{key, checker};
}

int readyTiles(Renderer& renderer)
{
    int ready = 0;
    for (const auto& [key, tile] : renderer.tilesForTesting()) {
        ready += tile.state == 2 ? 1 : 0;
    }
    return ready;
}

class RuntimeIntakeTest : public RuntimeFrameTest {
protected:
    static RuntimeOptions withImagery()
    {
        RuntimeOptions options = offline();
        options.atmosphereEnabled = false;
        options.spaceBackgroundEnabled = false;
        options.terrainEnabled = false;
        options.localImagery = checkerTile;
        return options;
    }
    static SurfaceCamera lookingAt(double longitude, double latitude, double distance)
    {
        SurfaceCamera camera;
        camera.target = unitVector(longitude, latitude);
        camera.distance = distance;
        return camera;
    }
};

struct StagingLimit {
    explicit StagingLimit(std::uint64_t bytes) { Renderer::setStagingLimitForTesting(bytes); }
    ~StagingLimit() { Renderer::setStagingLimitForTesting(~std::uint64_t(0)); }
};

struct UploadFailure {
    UploadFailure() { Renderer::setColourUploadFailureForTesting(true); }
    ~UploadFailure() { Renderer::setColourUploadFailureForTesting(false); }
};

TEST_F(RuntimeIntakeTest, LocalImageryIsUploadedAndDrawn)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    s.renderer->setCamera(lookingAt(10.0, 45.0, 0.01));
    settle(*s.window);
    EXPECT_GT(readyTiles(*s.renderer), 1);
    EXPECT_EQ(s.renderer->tileSourceError(), QString());
    // sRGB textures: the view shows the checker's own colours once the
    // finer tiles have arrived. Where the squares' edges fall depends on the
    // level drawn, so count over the whole view instead of at fixed pixels.
    const auto checkerShown = [&] {
        const QImage image = grab(*s.window);
        int red = 0;
        int blue = 0;
        int samples = 0;
        for (int y = 2; y < image.height(); y += 4) {
            for (int x = 2; x < image.width(); x += 4) {
                const QColor colour = at(image, x, y);
                red += nearColour(colour, QColor(200, 40, 40), 24) ? 1 : 0;
                blue += nearColour(colour, QColor(40, 40, 200), 24) ? 1 : 0;
                ++samples;
            }
        }
        return red > samples / 5 && blue > samples / 5;
    };
    EXPECT_TRUE(waitFor([&] { return checkerShown() || (s.window->requestUpdate(), false); }, 20000));
}

TEST_F(RuntimeIntakeTest, TwelveColourUploadsPerFrame)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    // Twenty finished tiles of tiles the cache holds, handed in at once.
    std::vector<Key> keys;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 5; ++y) {
            keys.push_back(Key{3, x, y});
            s.renderer->ensureTileForTesting(keys.back()).state = 1;
        }
    }
    const std::atomic<bool> never{false};
    for (const Key& key : keys) {
        s.renderer->intakeForTesting().pendingColour.push_back(checkerTile(key, never));
    }
    const int before = readyTiles(*s.renderer);
    ASSERT_TRUE(drawMore(*s.window, 1));
    EXPECT_EQ(readyTiles(*s.renderer), before + 12);
    EXPECT_EQ(s.renderer->intakeForTesting().pendingColour.size(), 8u);
    ASSERT_TRUE(drawMore(*s.window, 1));
    EXPECT_EQ(readyTiles(*s.renderer), before + 20);
    EXPECT_TRUE(s.renderer->intakeForTesting().pendingColour.empty());
}

TEST_F(RuntimeIntakeTest, AFailedReplacementFallsBackToNoTexture)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    const Key root{0, 0, 0};
    ASSERT_EQ(s.renderer->tilesForTesting().at(root).state, 2);
    {
        const UploadFailure failure;
        const std::atomic<bool> never{false};
        s.renderer->intakeForTesting().pendingColour.push_back(checkerTile(root, never));
        ASSERT_TRUE(drawMore(*s.window, 3));
    }
    const GpuTile& tile = s.renderer->tilesForTesting().at(root);
    EXPECT_EQ(tile.state, 1);
    EXPECT_EQ(tile.image, VK_NULL_HANDLE);
    EXPECT_EQ(tile.imageView, VK_NULL_HANDLE);
    EXPECT_EQ(tile.descriptorSet, VK_NULL_HANDLE);
    EXPECT_EQ(s.renderer->tilesDrawn(), s.renderer->selectionSize());
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(RuntimeIntakeTest, UploadsWaitWhileNoStagingBufferCanBeMade)
{
    Shown s;
    {
        const StagingLimit limit(0);
        s = show(withImagery());
        ASSERT_NE(s.renderer, nullptr);
        ASSERT_TRUE(drawMore(*s.window, 6));
        EXPECT_EQ(readyTiles(*s.renderer), 0);
        EXPECT_FALSE(s.renderer->tileSourceError().isEmpty());
        EXPECT_FALSE(s.renderer->intakeForTesting().pendingColour.empty());
    }
    settle(*s.window);
    EXPECT_GT(readyTiles(*s.renderer), 0);
    EXPECT_EQ(s.renderer->tileSourceError(), QString());
}

TEST_F(RuntimeIntakeTest, RefusedColourUploadsChangeNothing)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    GpuTile tile;
    std::vector<unsigned char> pixels(4097 * 4, 0);
    unsigned cursor = 0;
    // Refusals return before anything is recorded.
    EXPECT_FALSE(s.renderer->uploadColorTextureForTesting(VK_NULL_HANDLE, tile, pixels.data(), pixels.size(), 4097, 1,
        false, nullptr));
    EXPECT_FALSE(s.renderer->uploadColorTextureForTesting(VK_NULL_HANDLE, tile, pixels.data(), 100, 16, 16, false, nullptr));
    EXPECT_FALSE(
        s.renderer->uploadColorTextureForTesting(VK_NULL_HANDLE, tile, nullptr, 16 * 16 * 4, 16, 16, false, nullptr));
    EXPECT_FALSE(s.renderer->uploadColorTextureForTesting(
        VK_NULL_HANDLE, tile, pixels.data(), 4 * 4, 2, 2, true, &cursor)); // mipmaps with a cursor
    cursor = 2;
    EXPECT_FALSE(
        s.renderer->uploadColorTextureForTesting(VK_NULL_HANDLE, tile, pixels.data(), 4 * 4, 2, 2, false, &cursor));
    EXPECT_EQ(tile.image, VK_NULL_HANDLE);
    EXPECT_EQ(tile.state, 0);
    EXPECT_EQ(cursor, 2u);
}

TEST_F(RuntimeIntakeTest, ElevationTilesOfAnotherSizeAreDropped)
{
    RuntimeOptions options = withImagery();
    options.terrainEnabled = true;
    options.localElevation = [](Key key, const std::atomic<bool>&) {
        return Tile{key, std::vector<std::uint8_t>(128 * 128 * 4, 7)};
    };
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    // One handed to the upload directly is refused too.
    s.renderer->intakeForTesting().pendingElevation.push_back(
        Tile{Key{2, 1, 1}, std::vector<std::uint8_t>(128 * 128 * 4, 7)});
    ASSERT_TRUE(drawMore(*s.window, 2));
    EXPECT_TRUE(s.renderer->intakeForTesting().pendingElevation.empty());
    for (const auto& [key, tile] : s.renderer->elevTilesForTesting()) {
        EXPECT_NE(tile.state, 2);
        EXPECT_EQ(tile.image, VK_NULL_HANDLE);
    }
}

TEST_F(RuntimeIntakeTest, TileSourceSwitches)
{
    RuntimeOptions options = withImagery();
    options.localImagery = {};
    options.basemap = -1; // blank: nothing is fetched
    options.networkEnabled = true;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    ASSERT_FALSE(s.renderer->tilesForTesting().empty());
    const std::size_t cached = s.renderer->tilesForTesting().size();
    for (int index : {7, -2, -1}) {
        s.renderer->setTileSource(index, false); // out of range, or the current row without force
        EXPECT_EQ(s.renderer->tileSource(), -1);
        EXPECT_EQ(s.renderer->tilesForTesting().size(), cached);
    }
    // From -1 the next row is 0; the switch empties the colour cache. Back
    // to blank before any frame could fetch a tile.
    s.renderer->nextTileSource();
    EXPECT_EQ(s.renderer->tileSource(), 0);
    EXPECT_TRUE(s.renderer->tilesForTesting().empty());
    s.renderer->setTileSource(-1, true);
    EXPECT_EQ(s.renderer->tileSource(), -1);
    ASSERT_TRUE(drawMore(*s.window, 2));
    EXPECT_FALSE(s.renderer->tilesForTesting().empty());
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(RuntimeIntakeTest, SwitchesWithoutForceWaitWhileImageryIsLocal)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    const int before = s.renderer->tileSource();
    s.renderer->setTileSource(before == 2 ? 3 : 2, false);
    EXPECT_EQ(s.renderer->tileSource(), before);
    s.renderer->setTileSource(-1, true);
    EXPECT_EQ(s.renderer->tileSource(), -1);
    EXPECT_TRUE(s.renderer->tilesForTesting().empty());
}

TEST_F(RuntimeIntakeTest, BlankBasemapGetsTheSyntheticBaseUnderARasterOverlay)
{
    RuntimeOptions options = withImagery();
    options.localImagery = {};
    options.basemap = -1;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    s.renderer->setRasterOverlay([](Key key, const std::atomic<bool>&) {
        // Transparent but for the first row: the base shows through.
        Tile tile{key, std::vector<std::uint8_t>(kTileBytes, 0)};
        for (std::size_t i = 0; i < 256 * 4; i += 4) {
            tile.bytes[i] = 255;
            tile.bytes[i + 3] = 255;
        }
        return tile;
    });
    settle(*s.window);
    const TileIntake& intake = s.renderer->intakeForTesting();
    ASSERT_FALSE(intake.rawBasemapTiles.empty());
    for (const auto& [key, base] : intake.rawBasemapTiles) {
        ASSERT_EQ(base.bytes.size(), kTileBytes);
        EXPECT_EQ(base.bytes[1000 * 4], 26);
        EXPECT_EQ(base.bytes[1000 * 4 + 1], 33);
        EXPECT_EQ(base.bytes[1000 * 4 + 2], 51);
    }
    EXPECT_FALSE(intake.overlayTiles.empty());
    EXPECT_GT(readyTiles(*s.renderer), 0);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(RuntimeIntakeTest, HeightRangesHoldSeaLevel)
{
    RuntimeOptions options = withImagery();
    options.terrainEnabled = true;
    options.localElevation = [](Key key, const std::atomic<bool>&) {
        return Tile{key, terrariumTestTile([](int x, int) { return 100.0 + x; })};
    };
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    int ready = 0;
    for (const auto& [key, tile] : s.renderer->elevTilesForTesting()) {
        if (tile.state == 2) {
            ++ready;
            EXPECT_TRUE(tile.rangeValid);
            EXPECT_EQ(tile.minHeight, 0.0) << "all heights are positive";
            EXPECT_EQ(tile.maxHeight, 355.0);
            EXPECT_NE(tile.descriptorSet, VK_NULL_HANDLE);
        }
    }
    EXPECT_GT(ready, 0);
}

TEST_F(RuntimeIntakeTest, PanChurnWithUploadsAndEviction)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    for (int frame = 0; frame < 200; ++frame) {
        s.renderer->setCamera(lookingAt(-170.0 + frame * 1.7, 40.0 * std::sin(frame * 0.05), 0.02));
        ASSERT_TRUE(drawMore(*s.window, 1));
    }
    EXPECT_GT(readyTiles(*s.renderer), 0);
    EXPECT_EQ(validationErrors(), 0);
}

} // namespace
