#include "viewer3d/viewport/BaseImageryTextures.h"
#include "viewer3d/viewport/GpuImageryTiles.h"
#include "viewer3d/viewport/TextureBudget.h"
#include "viewer3d/viewport/VulkanTexture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QThread>

#include <memory>
#include <vector>

namespace {

using Vantrel3D::BaseImageryKey;
using Vantrel3D::BaseImageryTextures;
using Vantrel3D::GpuImageryTiles;
using Vantrel3D::ResidentImageryTile;
using Vantrel3D::TextureBudget;
using Vantrel3D::VulkanTexture;

constexpr std::uint64_t baseImageryMiB = 1024ull * 1024;

// A texture without a device that claims `bytes` of GPU memory.
std::unique_ptr<VulkanTexture> baseImageryTexture(std::uint64_t bytes)
{
    auto texture = std::make_unique<VulkanTexture>();
    texture->imageBytes = bytes;
    return texture;
}

BaseImageryKey baseImageryKey(int x)
{
    BaseImageryKey key;
    key.x = x;
    key.width = 64;
    key.height = 32;
    key.imageWidth = 64;
    key.imageHeight = 32;
    key.cacheKey = 1000 + x;
    return key;
}

ResidentImageryTile baseImageryTile(double x, std::uint64_t bytes)
{
    ResidentImageryTile tile;
    tile.rect = QRectF(x, 0.0, 1.0, 1.0);
    tile.texture = std::shared_ptr<VulkanTexture>(baseImageryTexture(bytes).release());
    return tile;
}

} // namespace

TEST(BaseImageryTexturesTest, KeysAreEqualOnlyWhenAllSevenValuesAre)
{
    const QImage image(8, 4, QImage::Format_RGBA8888);
    const BaseImageryKey key = BaseImageryKey::of(QRect(1, 2, 3, 4), image);
    EXPECT_EQ(key.rect(), QRect(1, 2, 3, 4));
    EXPECT_EQ(key.imageWidth, 8);
    EXPECT_EQ(key.imageHeight, 4);
    EXPECT_EQ(key.cacheKey, image.cacheKey());
    EXPECT_EQ(key, BaseImageryKey::of(QRect(1, 2, 3, 4), image));
    for (int field = 0; field < 7; ++field) {
        BaseImageryKey other = key;
        std::int32_t* ints[] = {&other.x, &other.y, &other.width, &other.height, &other.imageWidth, &other.imageHeight};
        if (field < 6)
            ++*ints[field];
        else
            ++other.cacheKey;
        EXPECT_NE(key, other) << field;
    }
}

TEST(BaseImageryTexturesTest, ReplacedTextureWaitsForItsSlotThenGoesToTheCacheFront)
{
    TextureBudget budget;
    BaseImageryTextures textures;
    textures.cache.push_back({baseImageryKey(1), baseImageryTexture(baseImageryMiB)});
    textures.retiring.push_back({2, baseImageryKey(2), baseImageryTexture(baseImageryMiB)});

    textures.releaseSlot(0, true, budget);
    ASSERT_EQ(textures.retiring.size(), 1u);
    ASSERT_EQ(textures.cache.size(), 1u);

    textures.releaseSlot(2, true, budget);
    EXPECT_TRUE(textures.retiring.empty());
    ASSERT_EQ(textures.cache.size(), 2u);
    EXPECT_EQ(textures.cache.front().key, baseImageryKey(2));
    EXPECT_EQ(textures.cache.back().key, baseImageryKey(1));
    EXPECT_TRUE(textures.takeCached(baseImageryKey(2)));
    EXPECT_FALSE(textures.takeCached(baseImageryKey(2)));
    EXPECT_EQ(textures.cache.size(), 1u);
}

TEST(BaseImageryTexturesTest, EmptyRectanglesAndADisabledCacheAreNotKept)
{
    TextureBudget budget;
    BaseImageryTextures textures;
    textures.retiring.push_back({1, BaseImageryKey{}, baseImageryTexture(4)});
    textures.releaseSlot(1, true, budget);
    EXPECT_TRUE(textures.cache.empty());
    EXPECT_TRUE(textures.retiring.empty());

    textures.cache.push_back({baseImageryKey(1), baseImageryTexture(baseImageryMiB)});
    textures.retiring.push_back({1, baseImageryKey(2), baseImageryTexture(baseImageryMiB)});
    textures.releaseSlot(1, false, budget);
    EXPECT_TRUE(textures.cache.empty());
    EXPECT_TRUE(textures.retiring.empty());
}

TEST(BaseImageryTexturesTest, CacheIsTrimmedFromTheBack)
{
    struct Case {
        const char* name;
        std::vector<std::uint64_t> mib;
        std::uint64_t budgetLimitMiB;
        std::size_t kept;
    };
    const Case cases[] = {
        {"four fit", {1, 1, 1, 1}, 256, 4},
        {"a fifth evicts the oldest", {1, 1, 1, 1, 1}, 256, 4},
        {"over 64 MiB", {30, 30, 30}, 256, 2},
        {"exactly 64 MiB", {32, 32}, 256, 2},
        {"budget over its limit", {8, 8}, 4, 0},
    };
    for (const Case& c : cases) {
        TextureBudget budget;
        budget.gpuLimit = c.budgetLimitMiB * baseImageryMiB;
        BaseImageryTextures textures;
        int x = 0;
        for (std::uint64_t mib : c.mib) {
            // Each arrives newest first, through the retiring list.
            textures.retiring.push_back({0, baseImageryKey(++x), baseImageryTexture(mib * baseImageryMiB)});
            budget.gpuBytes += mib * baseImageryMiB;
            textures.releaseSlot(0, true, budget);
            budget.gpuBytes = textures.cacheGpuBytes();
        }
        ASSERT_EQ(textures.cache.size(), c.kept) << c.name;
        if (c.kept > 0) {
            EXPECT_EQ(textures.cache.front().key, baseImageryKey(x)) << c.name;
            EXPECT_EQ(textures.cache.back().key, baseImageryKey(x - int(c.kept) + 1)) << c.name;
        }
    }
}

TEST(BaseImageryTexturesTest, TileStillShownIsNotCachedWhenItsRetiringEntryExpires)
{
    GpuImageryTiles tiles;
    const ResidentImageryTile shown = baseImageryTile(0.0, 1024);
    tiles.current.push_back(shown);
    tiles.retiring.push_back({shown, 1});
    tiles.retiring.push_back({baseImageryTile(1.0, 1024), 1});
    tiles.retiring.push_back({baseImageryTile(2.0, 1024), 2});

    tiles.releaseSlot(1, true);
    ASSERT_EQ(tiles.cache.size(), 1u);
    EXPECT_EQ(tiles.cache.front().rect, QRectF(1.0, 0.0, 1.0, 1.0));
    ASSERT_EQ(tiles.retiring.size(), 1u);
    EXPECT_EQ(tiles.retiring.front().slot, 2);
    EXPECT_EQ(tiles.current.size(), 1u);
}

TEST(BaseImageryTexturesTest, TileCacheKeepsSixteenTilesWithin64MiB)
{
    GpuImageryTiles tiles;
    for (int i = 0; i < 20; ++i)
        tiles.retiring.push_back({baseImageryTile(i, 1024), 0});
    tiles.releaseSlot(0, true);
    ASSERT_EQ(tiles.cache.size(), 16u);
    // The last to expire is the newest.
    EXPECT_EQ(tiles.cache.front().rect.x(), 19.0);

    for (int i = 0; i < 3; ++i)
        tiles.retiring.push_back({baseImageryTile(100 + i, 30 * baseImageryMiB), 1});
    tiles.releaseSlot(1, true);
    ASSERT_EQ(tiles.cache.size(), 2u);
    EXPECT_EQ(tiles.cache.front().rect.x(), 102.0);
    EXPECT_LE(tiles.cacheGpuBytes(), GpuImageryTiles::cacheByteLimit);
}

TEST(BaseImageryTexturesTest, OnlyTheAutomaticBlendFinishesATransition)
{
    GpuImageryTiles tiles;
    tiles.outgoing.push_back(baseImageryTile(0.0, 1024));
    tiles.current.push_back(baseImageryTile(0.0, 1024));
    tiles.transitionTimer.start();
    while (tiles.transitionTimer.elapsed() < GpuImageryTiles::transitionMs + 20)
        QThread::msleep(10);

    tiles.releaseSlot(0, false);
    EXPECT_EQ(tiles.outgoing.size(), 1u);

    tiles.releaseSlot(0, true);
    EXPECT_TRUE(tiles.outgoing.empty());
    ASSERT_EQ(tiles.retiring.size(), 1u);
    EXPECT_EQ(tiles.retiring.front().slot, 0);
}
