#include "globe/tiles/Terrarium.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace GR = Vantrel3D::GlobeRuntime;

namespace {

struct TerrariumCodeCase {
    double height;
    std::uint32_t code;
};

const TerrariumCodeCase kTerrariumCodeCases[] = {
    {0.0, 8388608},
    {100.0, 8414208},
    {-32768.0, 0},
    {32767.99609375, 16777215},
    {8848.86, 10653916},  // 10653916.16 rounds down
    {1.0 / 512.0, 8388609},  // exactly half a step: away from zero
    {-1.0 / 512.0, 8388608},  // 8388607.5 rounds up as well (the code is positive)
    {-32768.0 + 1.0 / 512.0, 1},  // 0.5 rounds to 1
    // Out of range and not a number are clamped into 24 bits.
    {32767.999, 16777215},
    {40000.0, 16777215},
    {-40000.0, 0},
    {std::numeric_limits<double>::infinity(), 16777215},
    {-std::numeric_limits<double>::infinity(), 0},
    {std::numeric_limits<double>::quiet_NaN(), 0},
};

} // namespace

TEST(TerrariumTest, CodeTable)
{
    for (const auto& c : kTerrariumCodeCases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(GR::terrariumCode(c.height), c.code);
    }
}

TEST(TerrariumTest, PixelBytesAndBack)
{
    std::uint8_t px[4] = {};
    GR::writeTerrariumPixel(px, GR::terrariumCode(100.0), 255);
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(px[1], 100);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(GR::terrariumHeight(px[0], px[1], px[2]), 100.0);

    GR::writeTerrariumPixel(px, GR::kTerrariumZeroCode, 0);
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 0);

    EXPECT_EQ(GR::terrariumHeight(0, 0, 0), -32768.0);
    EXPECT_EQ(GR::terrariumHeight(255, 255, 255), 32767.99609375);
    // Every code round-trips exactly through a height.
    for (std::uint32_t code = 0; code <= GR::kTerrariumMaxCode; code += 4099) {
        GR::writeTerrariumPixel(px, code, 255);
        EXPECT_EQ(GR::terrariumCode(GR::terrariumHeight(px[0], px[1], px[2])), code);
    }
}

TEST(TerrariumTest, HeightRangeOfTile)
{
    std::vector<std::uint8_t> bytes(16 * 4, 0);
    for (int i = 0; i < 16; ++i)
        GR::writeTerrariumPixel(&bytes[std::size_t(i) * 4], GR::terrariumCode(i * 10.5 - 20.0), i % 2 ? 255 : 0);
    const GR::TerrariumHeightRange range = GR::terrariumHeightRange(bytes);
    EXPECT_FLOAT_EQ(range.minimum, -20.0f);
    EXPECT_FLOAT_EQ(range.maximum, 137.5f);

    // Alpha is not consulted: a transparent 0 m pixel counts.
    GR::writeTerrariumPixel(&bytes[0], GR::kTerrariumZeroCode, 0);
    EXPECT_FLOAT_EQ(GR::terrariumHeightRange(bytes).minimum, -9.5f);

    const GR::TerrariumHeightRange empty = GR::terrariumHeightRange({});
    EXPECT_EQ(empty.minimum, 1e9f);
    EXPECT_EQ(empty.maximum, -1e9f);
    // A trailing partial pixel is not read.
    EXPECT_EQ(GR::terrariumHeightRange({1, 2, 3}).minimum, 1e9f);
}
