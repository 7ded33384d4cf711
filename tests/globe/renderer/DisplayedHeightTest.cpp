#include "globe/renderer/DisplayedHeight.h"

#include "tests/globe/renderer/TerrariumTestTile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Vantrel3D::GlobeRuntime::Testing::terrariumTestTile;

TEST(DisplayedHeightTest, BilinearOnTexelCentresWithClampedCoordinates)
{
    const auto pixels = terrariumTestTile([](int x, int) { return 100.0 + x; });
    EXPECT_DOUBLE_EQ(bilinearTerrariumHeight(pixels, 10.5 / 256.0, 0.5), 110.0);
    EXPECT_DOUBLE_EQ(bilinearTerrariumHeight(pixels, 11.0 / 256.0, 0.5), 110.5);
    EXPECT_DOUBLE_EQ(bilinearTerrariumHeight(pixels, -3.0, 0.5), 100.0);
    EXPECT_DOUBLE_EQ(bilinearTerrariumHeight(pixels, 3.0, 0.5), 355.0);
}

TEST(DisplayedHeightTest, MeanOfNineSamplesKeptNearTheCentre)
{
    // A linear ramp is unchanged by the symmetric mean.
    const auto ramp = terrariumTestTile([](int x, int) { return 1000.0 + 0.5 * x; });
    EXPECT_NEAR(displayedHeight(ramp, 0.25, 0.25, 0.25, 0.5, 0.5), 1000.0 + 0.5 * (96.0 - 0.5), 1e-9);
    // A single spike is limited to 1200 m above the centre texel's height.
    const auto spike = terrariumTestTile([](int x, int y) { return (x >= 60 && x <= 68 && y >= 60 && y <= 68) ? 9000.0 : 200.0; });
    EXPECT_DOUBLE_EQ(displayedHeight(spike, 0.0, 0.0, 1.0, 64.5 / 256.0, 64.5 / 256.0), 1400.0);
    const auto pit = terrariumTestTile([](int x, int y) { return (x >= 60 && x <= 68 && y >= 60 && y <= 68) ? -9000.0 : 200.0; });
    EXPECT_DOUBLE_EQ(displayedHeight(pit, 0.0, 0.0, 1.0, 64.5 / 256.0, 64.5 / 256.0), -1000.0);
}

} // namespace
