#include "viewer3d/geometry/RasterFrame.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

using Vantrel3D::RasterFrame;

namespace {

RasterFrame frame(double ox, double oy, double xc, double xr, double yc, double yr)
{
    RasterFrame f;
    f.originX = ox;
    f.originY = oy;
    f.xPerColumn = xc;
    f.xPerRow = xr;
    f.yPerColumn = yc;
    f.yPerRow = yr;
    return f;
}

} // namespace

TEST(RasterFrame, DefaultIsNorthUpUnitPixels)
{
    const RasterFrame f;
    EXPECT_EQ(f.originX, 0.0);
    EXPECT_EQ(f.originY, 0.0);
    EXPECT_EQ(f.xPerColumn, 1.0);
    EXPECT_EQ(f.xPerRow, 0.0);
    EXPECT_EQ(f.yPerColumn, 0.0);
    EXPECT_EQ(f.yPerRow, -1.0);
    const auto px = f.pixel(10.0, -5.0);
    EXPECT_EQ(px[0], 10.0);
    EXPECT_EQ(px[1], 5.0);
    const auto world = f.world(10.0, 5.0);
    EXPECT_EQ(world[0], 10.0);
    EXPECT_EQ(world[1], -5.0);
}

TEST(RasterFrame, RotatedFrameRoundTrips)
{
    const RasterFrame frames[] = {
        frame(500000.0, 4650000.0, 30.0, 0.0, 0.0, -30.0),
        frame(-120.5, 45.0, 0.001, 0.0002, 0.0003, -0.001),
        frame(10.0, 20.0, 0.0, 2.0, 3.0, 0.0),
    };
    for (const RasterFrame& f : frames) {
        for (double column : {0.0, 0.5, 17.25, 4096.0}) {
            for (double row : {0.0, 3.5, 999.0}) {
                const auto w = f.world(column, row);
                const auto p = f.pixel(w[0], w[1]);
                EXPECT_NEAR(p[0], column, 1e-6);
                EXPECT_NEAR(p[1], row, 1e-6);
            }
        }
    }
}

TEST(RasterFrame, SingularFramesRefusePixels)
{
    const RasterFrame singular[] = {
        frame(0.0, 0.0, 1e-16, 0.0, 0.0, 1e-16),
        frame(0.0, 0.0, 0.0, 0.0, 0.0, 0.0),
        frame(0.0, 0.0, 1.0, 2.0, 2.0, 4.0),
        frame(0.0, 0.0, std::numeric_limits<double>::infinity(), 0.0, 0.0, 1.0),
        frame(0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 1.0),
    };
    for (const RasterFrame& f : singular) {
        try {
            f.pixel(1.0, 1.0);
            ADD_FAILURE() << "pixel accepted a singular frame";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Raster geotransform is singular.");
        }
    }
    const auto w = singular[0].world(2.0, 3.0);
    EXPECT_EQ(w[0], 2e-16);
    EXPECT_EQ(w[1], 3e-16);
}

TEST(RasterFrame, AssignmentCopiesAllSix)
{
    const RasterFrame source = frame(1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
    RasterFrame copy;
    copy = source;
    EXPECT_EQ(copy.originY, 2.0);
    EXPECT_EQ(copy.yPerRow, 6.0);
    RasterFrame moved;
    moved = RasterFrame(source);
    EXPECT_EQ(moved.xPerRow, 4.0);
    EXPECT_EQ(moved.yPerColumn, 5.0);
}
