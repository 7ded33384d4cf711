#include "globe/renderer/TileResidency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Key = Vantrel3D::GlobeRuntime::TileKey;

VkDescriptorSet fakeSet(std::uintptr_t value)
{
    // Only compared with null here; never handed to a device.
    return reinterpret_cast<VkDescriptorSet>(value);
}

std::unordered_map<Key, GpuTile> colourTiles(int count, std::uint64_t frame, int usedThisFrame)
{
    std::unordered_map<Key, GpuTile> tiles;
    for (int i = 0; i < count; ++i) {
        GpuTile tile;
        tile.lastUsed = i < usedThisFrame ? frame : std::uint64_t(1000 - i);
        tiles.emplace(Key{10, i, 0}, tile);
    }
    return tiles;
}

TEST(TileResidencyTest, ColourCacheOverBudgetEvictsTheLeastRecentlyUsed)
{
    const std::uint64_t frame = 2000;
    auto tiles = colourTiles(701, frame, 60);
    const std::vector<Key> victims = TileResidency::colourVictims(tiles, frame, false);
    ASSERT_EQ(victims.size(), 48u);
    // Tiles i = 653..700 have the smallest lastUsed, oldest (largest i) first.
    for (std::size_t n = 0; n < victims.size(); ++n) {
        EXPECT_EQ(victims[n], (Key{10, 700 - int(n), 0}));
    }
    // Nothing used this frame goes, even when nothing else is left.
    auto busy = colourTiles(701, frame, 701);
    EXPECT_TRUE(TileResidency::colourVictims(busy, frame, false).empty());
    auto fewIdle = colourTiles(701, frame, 690);
    EXPECT_EQ(TileResidency::colourVictims(fewIdle, frame, false).size(), 11u);
}

TEST(TileResidencyTest, StarvedUploadsFreeSetHoldersFirst)
{
    const std::uint64_t frame = 2000;
    struct Case {
        int size;
        bool starved;
        std::size_t victims;
    };
    for (const Case& c : {Case{700, false, 0}, Case{360, false, 0}, Case{360, true, 10}, Case{350, true, 0},
             Case{420, true, 48}}) {
        auto tiles = colourTiles(c.size, frame, 0);
        // Five holders of sets, all used more recently than any other tile.
        for (int i = 0; i < 5; ++i) {
            GpuTile& tile = tiles.at(Key{10, i, 0});
            tile.descriptorSet = fakeSet(std::uintptr_t(i + 1));
        }
        const std::vector<Key> victims = TileResidency::colourVictims(tiles, frame, c.starved);
        ASSERT_EQ(victims.size(), c.victims) << c.size << " " << c.starved;
        for (std::size_t n = 0; n < victims.size(); ++n) {
            if (n < 5) {
                EXPECT_NE(tiles.at(victims[n]).descriptorSet, VK_NULL_HANDLE) << n;
            } else {
                EXPECT_EQ(victims[n], (Key{10, c.size - 1 - int(n - 5), 0})) << n;
            }
        }
    }
}

TEST(TileResidencyTest, ElevationKeepsTilesUsedThisFrameOrRequested)
{
    const std::uint64_t frame = 2000;
    std::unordered_map<Key, ElevTile> tiles;
    for (int i = 0; i < 633; ++i) {
        ElevTile tile;
        tile.state = i < 20 ? 1 : 2;                       // requested: the oldest of all
        tile.lastUsed = i >= 20 && i < 40 ? frame : std::uint64_t(i); // used this frame
        tiles.emplace(Key{11, i, 0}, tile);
    }
    const std::vector<Key> victims = TileResidency::elevationVictims(tiles, frame);
    ASSERT_EQ(victims.size(), 16u);
    for (std::size_t n = 0; n < victims.size(); ++n) {
        EXPECT_EQ(victims[n], (Key{11, 40 + int(n), 0}));
    }
    tiles.erase(Key{11, 632, 0});
    EXPECT_TRUE(TileResidency::elevationVictims(tiles, frame).empty()) << "632 stay";
}

TEST(TileResidencyTest, SmallerElevationBudgetEvictsFromTheHundredAndSixtyFirstTileDownTowardsItsFloor)
{
    // The prototype globe's budget: 160 tiles, floor 80.
    const std::uint64_t frame = 500;
    const auto cache = [](int count) {
        std::unordered_map<Key, ElevTile> tiles;
        for (int i = 0; i < count; ++i) {
            ElevTile tile;
            tile.state = 2;
            tile.lastUsed = i < 5 ? frame : std::uint64_t(i);
            tiles.emplace(Key{11, i, 0}, tile);
        }
        return tiles;
    };
    EXPECT_TRUE(TileResidency::elevationVictims(cache(160), frame, 160, 80).empty());
    const std::vector<Key> victims = TileResidency::elevationVictims(cache(161), frame, 160, 80);
    ASSERT_EQ(victims.size(), 16u);
    for (std::size_t n = 0; n < victims.size(); ++n) {
        EXPECT_EQ(victims[n], (Key{11, 5 + int(n), 0})) << "oldest unused first";
    }
    // Never below the floor: 95 tiles over a budget of 80 with a floor of 90 lose five.
    EXPECT_EQ(TileResidency::elevationVictims(cache(95), frame, 80, 90).size(), 5u);
}

TEST(TileResidencyTest, RetiredResourcesWaitThreeFrames)
{
    struct Case {
        std::uint64_t retired;
        std::uint64_t frame;
        bool due;
    };
    for (const Case& c : {Case{0, 0, true}, Case{0, 2, true}, Case{1, 2, false}, Case{1, 3, false}, Case{1, 4, true},
             Case{5, 7, false}, Case{5, 8, true}, Case{5, 100, true}}) {
        EXPECT_EQ(TileResidency::retirementDue(c.retired, c.frame), c.due) << c.retired << " " << c.frame;
    }
}

} // namespace
