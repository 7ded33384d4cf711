// Tile selection, culling, eviction and retirement on the renderer of a
// shown window: frame state comes from real frames, tile states are set
// through the test accessors, and tiles without texture draw flat with the
// fallback sets.

#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include "globe/vector/SphereGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;

// Offline, flat globes without atmosphere: bareGlobe() and lookingAt() of
// the fixture.
class RuntimeTilesTest : public RuntimeFrameTest {};

// Lifts the fallback failure whatever the test's outcome.
struct FallbackFailure {
    FallbackFailure() { Renderer::setFallbackFailureForTesting(true); }
    ~FallbackFailure() { Renderer::setFallbackFailureForTesting(false); }
};

TEST_F(RuntimeTilesTest, RootDrawnFlatBeforeAnyTileIsReady)
{
    LogCapture log;
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    ASSERT_TRUE(drawMore(*s.window, 2));
    EXPECT_TRUE(s.renderer->fallbacksMade());
    EXPECT_EQ(s.renderer->selectionSize(), 1);
    EXPECT_EQ(s.renderer->tilesDrawn(), 1);
    EXPECT_TRUE(s.renderer->substitutesForTesting().empty());
    ASSERT_EQ(s.renderer->tilesForTesting().size(), 1u);
    EXPECT_EQ(s.renderer->tilesForTesting().at(Key{0, 0, 0}).state, 0);
    EXPECT_EQ(log.count(QStringLiteral("[TILE] key=z0x0y0 elevKey=z0x0y0 elevOff=(0.0000,0.0000) elevScale=1.0000")), 1);
    // The flat globe covers the middle of the view.
    const QImage image = grab(*s.window);
    EXPECT_FALSE(nearColour(at(image, 80, 60), clearColour(*s.window), 2));
}

TEST_F(RuntimeTilesTest, NoTileDrawUntilTheFallbacksCanBeMade)
{
    LogCapture log;
    Shown s;
    {
        const FallbackFailure failure;
        s = show(bareGlobe());
        ASSERT_NE(s.renderer, nullptr);
        ASSERT_TRUE(drawMore(*s.window, 4));
        EXPECT_FALSE(s.renderer->fallbacksMade());
        EXPECT_EQ(s.renderer->selectionSize(), 1);
        EXPECT_EQ(s.renderer->tilesDrawn(), 0) << "no null set is ever bound";
        EXPECT_EQ(log.count(QStringLiteral("[INIT] fallback tile textures could not be made")), 1);
        // Each attempt's colour image waits out the frames in flight, no longer.
        EXPECT_LE(s.renderer->retiredForTesting().size(), 4u);
    }
    ASSERT_TRUE(drawMore(*s.window, 2));
    EXPECT_TRUE(s.renderer->fallbacksMade());
    EXPECT_EQ(s.renderer->tilesDrawn(), 1);
    settle(*s.window);
    EXPECT_TRUE(s.renderer->retiredForTesting().empty());
}

TEST_F(RuntimeTilesTest, ParentTextureQuartersStandInForTilesNotReady)
{
    // Quarters of the root's texture: north-west red, north-east green,
    // south-west blue, south-east white.
    const auto quarters = colourTexture([](int x, int y) {
        return y < 128 ? (x < 128 ? QColor(255, 0, 0) : QColor(0, 255, 0))
                       : (x < 128 ? QColor(0, 0, 255) : QColor(255, 255, 255));
    });
    struct Case {
        double longitude;
        double latitude;
        QColor colour;
    };
    for (const Case& c : {Case{-90.0, 30.0, QColor(255, 0, 0)}, Case{90.0, 30.0, QColor(0, 255, 0)},
             Case{-90.0, -30.0, QColor(0, 0, 255)}, Case{90.0, -30.0, QColor(255, 255, 255)}}) {
        const Shown s = show(bareGlobe());
        ASSERT_NE(s.renderer, nullptr);
        s.renderer->setTileTextureForTesting(Key{0, 0, 0}, false, quarters);
        s.renderer->setCamera(lookingAt(c.longitude, c.latitude, 2.5));
        ASSERT_TRUE(drawMore(*s.window, 3));
        // The ready root splits; its children are not ready, drawn with its
        // texture, and their own children are never visited.
        EXPECT_TRUE(s.renderer->tilesForTesting().at(Key{0, 0, 0}).refined);
        EXPECT_EQ(s.renderer->tilesForTesting().size(), 5u);
        ASSERT_GT(s.renderer->selectionSize(), 0);
        for (const auto& [key, substitute] : s.renderer->substitutesForTesting()) {
            EXPECT_EQ(key.z, 1);
            EXPECT_EQ(substitute, (Key{0, 0, 0}));
        }
        const QImage image = grab(*s.window);
        const QColor expected = displayed(*s.window, c.colour.redF(), c.colour.greenF(), c.colour.blueF());
        EXPECT_TRUE(nearColour(at(image, 80, 60), expected, 3))
            << c.longitude << " " << c.latitude << " " << at(image, 80, 60).name().toStdString();
        destroyWindows();
    }
}

TEST_F(RuntimeTilesTest, BlankBasemapRefinesByErrorAlone)
{
    RuntimeOptions options = bareGlobe();
    options.basemap = -1;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    s.renderer->setCamera(lookingAt(10.0, 45.0, 0.002, 1.2));
    ASSERT_TRUE(drawMore(*s.window, 2));
    EXPECT_GT(s.renderer->selectionSize(), 4);
    EXPECT_EQ(s.renderer->tilesDrawn(), s.renderer->selectionSize());
    EXPECT_EQ(s.renderer->substitutesForTesting().size(), std::size_t(s.renderer->selectionSize()));
    int deepest = 0;
    for (const auto& [key, substitute] : s.renderer->substitutesForTesting()) {
        EXPECT_EQ(substitute, key) << "every tile counts as ready";
        deepest = std::max(deepest, key.z);
    }
    EXPECT_GE(deepest, 8);
    // Tiles in the view are drawn flat: the middle is not the background.
    const QImage image = grab(*s.window);
    EXPECT_FALSE(nearColour(at(image, 80, 100), clearColour(*s.window), 2));
}

TEST_F(RuntimeTilesTest, FullColourCacheEvictsAndRetiredSetsReturnAfterThreeFrames)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const Key textured{5, 3, 3};
    renderer.setTileTextureForTesting(textured, false, colourTexture([](int, int) { return QColor(9, 9, 9); }));
    ASSERT_TRUE(drawMore(*s.window, 1));
    const VkDescriptorSet set = renderer.tilesForTesting().at(textured).descriptorSet;
    ASSERT_NE(set, VK_NULL_HANDLE);
    // 701 tiles: the root, the textured tile (never reached, the oldest)
    // and 699 used in frame 1.
    for (int i = 0; i < 699; ++i) {
        renderer.ensureTileForTesting(Key{10, i, 0}).lastUsed = 1;
    }
    ASSERT_EQ(renderer.tilesForTesting().size(), 701u);

    struct Seen {
        std::uint64_t frame;
        std::size_t tiles;
        bool setFree;
    };
    std::vector<Seen> seen;
    renderer.setIntakeHookForTesting([&] {
        const auto& free = renderer.freeColourSetsForTesting();
        seen.push_back({renderer.frameCount(), renderer.tilesForTesting().size(),
            std::find(free.begin(), free.end(), set) != free.end()});
    });
    ASSERT_TRUE(drawMore(*s.window, 7));
    renderer.setIntakeHookForTesting({});

    // Frame F evicted 48 tiles after drawing and stopped at the budget.
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen.front().tiles, 701u);
    const std::uint64_t evicted = seen.front().frame;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].tiles, 653u) << i;
    }
    EXPECT_EQ(renderer.tilesForTesting().count(textured), 0u);
    EXPECT_EQ(renderer.tilesForTesting().count(Key{0, 0, 0}), 1u) << "used this frame";
    // The set serves again from the uploads of frame F + 4 on.
    for (const Seen& frame : seen) {
        EXPECT_EQ(frame.setFree, frame.frame >= evicted + 4) << frame.frame - evicted;
    }
}

TEST_F(RuntimeTilesTest, ElevationEvictionKeepsRequestedTilesAndCountsRevisions)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    auto& elevation = renderer.elevTilesForTesting();
    for (int i = 0; i < 640; ++i) {
        ElevTile& tile = elevation[Key{11, i, 7}];
        tile.state = i < 20 ? 1 : 2;
        tile.lastUsed = std::uint64_t(i % 3);
    }
    const std::uint64_t revision = renderer.elevationRevision();
    ASSERT_TRUE(drawMore(*s.window, 3));
    EXPECT_EQ(elevation.size(), 624u);
    EXPECT_EQ(renderer.elevationRevision(), revision + 16);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(elevation.count(Key{11, i, 7}), 1u) << "requested tile " << i;
    }
}

} // namespace
