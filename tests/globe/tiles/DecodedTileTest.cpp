#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/LonLatRect.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace GR = Vantrel3D::GlobeRuntime;

namespace {

template <typename Tile>
Tile decodedTileFilled(int z, std::uint8_t value)
{
    Tile tile;
    tile.key = {z, 1, 2};
    tile.bytes.assign(GR::kTileBytes, value);
    return tile;
}

template <typename Tile>
void decodedTileCheckCopiesOwnBytes()
{
    const Tile original = decodedTileFilled<Tile>(3, 7);
    Tile copy = original;
    ASSERT_EQ(copy.bytes.size(), 262144u);
    EXPECT_NE(copy.bytes.data(), original.bytes.data());
    copy.bytes[0] = 99;
    copy.key.z = 4;
    EXPECT_EQ(original.bytes[0], 7);
    EXPECT_EQ(original.key.z, 3);

    Tile assigned;
    assigned = original;
    assigned.bytes.back() = 1;
    EXPECT_EQ(original.bytes.back(), 7);
    EXPECT_EQ(assigned.key, original.key);
}

template <typename Tile>
void decodedTileCheckMovesKeepBytes()
{
    Tile source = decodedTileFilled<Tile>(5, 9);
    const std::uint8_t* data = source.bytes.data();
    Tile moved = std::move(source);
    EXPECT_EQ(moved.bytes.data(), data);
    EXPECT_EQ(moved.key.z, 5);
    Tile target;
    target = std::move(moved);
    EXPECT_EQ(target.bytes.data(), data);
    EXPECT_EQ(target.bytes.size(), GR::kTileBytes);
}

} // namespace

TEST(DecodedTileTest, CompleteTileSize)
{
    EXPECT_EQ(GR::kTileBytes, 262144u);
}

TEST(DecodedTileTest, CopiesOwnTheirBytes)
{
    decodedTileCheckCopiesOwnBytes<GR::DecodedTile>();
    decodedTileCheckCopiesOwnBytes<::DecodedTile>();
}

TEST(DecodedTileTest, MovesHandTheBytesOver)
{
    decodedTileCheckMovesKeepBytes<GR::DecodedTile>();
    decodedTileCheckMovesKeepBytes<::DecodedTile>();
    static_assert(std::is_nothrow_move_constructible_v<GR::DecodedTile>);
    static_assert(std::is_nothrow_move_constructible_v<::DecodedTile>);
}

TEST(DecodedTileTest, BoundsTravelAsValues)
{
    // Elevation requests pass all four bounds as 0.
    const GR::LonLatRect none;
    EXPECT_EQ(none.west, 0.0);
    EXPECT_EQ(none.north, 0.0);
    const ::LonLatRect rect{-0.5, 0.5, -0.25, 0.25};
    ::LonLatRect copy = rect;
    copy.east = 1.0;
    EXPECT_EQ(rect.east, 0.5);
    EXPECT_EQ(copy.west, -0.5);
    EXPECT_EQ(copy.south, -0.25);
    EXPECT_EQ(copy.north, 0.25);
    static_assert(sizeof(GR::LonLatRect) == 4 * sizeof(double) && sizeof(::LonLatRect) == 4 * sizeof(double));
}
