#include "viewer3d/scene/TerrainLoadSizing.h"

#include <gtest/gtest.h>

#include <QSize>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

std::string loadSizingError(QSize lattice, bool withImagery)
{
    try {
        Vantrel3D::terrainScratchBytes(lattice, withImagery);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(TerrainLoadSizingTest, HierarchyTileCounts)
{
    struct Case {
        int width;
        int height;
        std::int64_t tiles;
    };
    const Case cases[] = {{2, 2, 1},   {9, 9, 1},     {10, 10, 4},   {1, 9, 0},      {9, 1, 0},
                          {0, 0, 0},   {-5, 9, 0},    {17, 10, 4},   {18, 9, 3},     {1025, 1025, 16384},
                          {2, 100000, 12500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(Vantrel3D::terrainHierarchyTileCount(c.width, c.height), c.tiles);
    }
    const int maxInt = std::numeric_limits<int>::max();
    EXPECT_EQ(Vantrel3D::terrainHierarchyTileCount(maxInt, 9), (std::int64_t(maxInt) + 6) / 8);
    // 46340 x 46341 tiles fit in 2^31 - 1; 46341 x 46341 do not.
    EXPECT_EQ(Vantrel3D::terrainHierarchyTileCount(370714, 370722), std::int64_t(46340) * 46341);
    for (const int side : {370722, maxInt}) {
        try {
            Vantrel3D::terrainHierarchyTileCount(side, 370722);
            ADD_FAILURE() << "no error for " << side;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Terrain hierarchy index limit exceeded.");
        }
    }
}

TEST(TerrainLoadSizingTest, ScratchBytes)
{
    struct Case {
        int width;
        int height;
        bool imagery;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {512, 512, true, 12582912},
        {512, 512, false, 8388608},
        {2, 2, false, 4 * 32},
        {2, 2, true, 4 * 48},
        {200, 3, false, 600 * 32},
        {132, 132, false, 132 * 132 * 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " imagery " << c.imagery);
        EXPECT_EQ(Vantrel3D::terrainScratchBytes(QSize(c.width, c.height), c.imagery), c.bytes);
    }
    EXPECT_EQ(loadSizingError(QSize(1, 512), true), "Invalid terrain scratch dimensions");
    EXPECT_EQ(loadSizingError(QSize(512, 1), false), "Invalid terrain scratch dimensions");
    EXPECT_EQ(loadSizingError(QSize(-3, -3), false), "Invalid terrain scratch dimensions");
    const int maxInt = std::numeric_limits<int>::max();
    // 2^31 - 1 squared is below 2^62: 32 bytes each overflow, so do 48.
    EXPECT_EQ(loadSizingError(QSize(maxInt, maxInt), false), "Terrain scratch size overflow");
    EXPECT_EQ(loadSizingError(QSize(maxInt, maxInt), true), "Terrain scratch size overflow");
    EXPECT_EQ(Vantrel3D::terrainScratchBytes(QSize(maxInt, 2), true), 48ull * 2 * std::uint64_t(maxInt));
}
