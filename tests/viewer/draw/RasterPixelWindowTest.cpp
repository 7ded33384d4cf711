// The pixel-window arithmetic of raster drawing: inverse transforms, window
// requests, tile ranges and keys, singular and rotated transforms.
#include "viewer/draw/RasterPixelWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Vantrel::Viewer::Tests {
namespace {

namespace Pixels = RasterPixelWindow;
using Core::Layers::Defs::GisRasterWorldTransform;
using Core::Shapes::GisExtent;

// GDAL's geotransform as the world transform the raster layers carry.
GisRasterWorldTransform fromGdal(double x0, double a, double b, double y0, double d, double e)
{
    GisRasterWorldTransform t;
    t.pixelSizeX = a;
    t.rotationY = b;
    t.rotationX = d;
    t.pixelSizeY = e;
    t.upperLeftCenterX = x0 + 0.5 * a + 0.5 * b;
    t.upperLeftCenterY = y0 + 0.5 * d + 0.5 * e;
    return t;
}

TEST(RasterPixelWindowTest, EdgesAndCentresRoundTrip)
{
    const GisRasterWorldTransform t = fromGdal(100.0, 2.0, 0.0, 50.0, 0.0, -2.0);
    const QPointF corner = Pixels::edgeToWorld(t, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(corner.x(), 100.0);
    EXPECT_DOUBLE_EQ(corner.y(), 50.0);
    const QPointF far = Pixels::edgeToWorld(t, 10.0, 5.0);
    EXPECT_DOUBLE_EQ(far.x(), 120.0);
    EXPECT_DOUBLE_EQ(far.y(), 40.0);
    // The centre of pixel (0, 0) maps back to (0, 0); its outer corner to -0.5.
    const QPointF centre = Pixels::worldToPixel(t, 101.0, 49.0);
    EXPECT_NEAR(centre.x(), 0.0, 1e-12);
    EXPECT_NEAR(centre.y(), 0.0, 1e-12);
    const QPointF edge = Pixels::worldToPixel(t, 100.0, 50.0);
    EXPECT_NEAR(edge.x(), -0.5, 1e-12);
    EXPECT_NEAR(edge.y(), -0.5, 1e-12);
}

TEST(RasterPixelWindowTest, WholeRasterInViewFormsTwoByTwoTiles)
{
    const GisRasterWorldTransform t = fromGdal(0.0, 1.0, 0.0, 700.0, 0.0, -1.0);
    const auto bounds = Pixels::pixelBounds(t, GisExtent(0.0, 0.0, 1000.0, 700.0));
    EXPECT_DOUBLE_EQ(bounds.uMin, -0.5);
    EXPECT_DOUBLE_EQ(bounds.vMax, 699.5);
    const auto request = Pixels::windowRequest(bounds, 1000, 700, QSizeF(500.0, 350.0));
    EXPECT_EQ(request.x, 0);
    EXPECT_EQ(request.y, 0);
    EXPECT_EQ(request.width, 1000);
    EXPECT_EQ(request.height, 700);
    EXPECT_EQ(request.outputWidth, 500);
    EXPECT_EQ(request.outputHeight, 350);
    EXPECT_EQ(request.overviewLevel, -2);
    EXPECT_DOUBLE_EQ(Pixels::sourcePerTarget(request), 2.0);

    const auto range = Pixels::tileRange(request);
    EXPECT_EQ(range.firstColumn, 0);
    EXPECT_EQ(range.lastColumn, 1);
    EXPECT_EQ(range.firstRow, 0);
    EXPECT_EQ(range.lastRow, 1);
    const auto last = Pixels::tileKey(1, 1, 1000, 700, 1.0, 1.0, -1);
    EXPECT_EQ(last.x, 512);
    EXPECT_EQ(last.y, 512);
    EXPECT_EQ(last.width, 488);
    EXPECT_EQ(last.height, 188);
    EXPECT_EQ(last.outputWidth, 488);
    EXPECT_EQ(last.outputHeight, 188);
}

TEST(RasterPixelWindowTest, WindowRoundsOutwardAndClampsToTheRaster)
{
    struct Case {
        Pixels::PixelBounds bounds;
        QSizeF target;
        int x, y, width, height, outputWidth, outputHeight;
        double x0, x1;
    };
    const Case cases[] = {
        // Fractional bounds: floor at the start, ceil at the end (edge coordinates).
        {{9.7, 19.2, 30.1, 40.6}, {20.4, 21.5}, 10, 19, 21, 23, 20, 22, 10.2, 30.6},
        // Beyond the raster on every side.
        {{-50.0, -20.0, 1500.0, 900.0}, {0.2, 0.4}, 0, 0, 1000, 700, 1, 1, 0.0, 1000.0},
        // Entirely right of the raster: an empty window.
        {{1200.0, 10.0, 1300.0, 20.0}, {10.0, 10.0}, 1200, 10, -200, 11, 10, 10, 1200.5, 1000.0},
        // Far-off bounds do not overflow.
        {{-1e300, -1e300, 1e300, 1e300}, {10.0, 10.0}, 0, 0, 1000, 700, 10, 10, 0.0, 1000.0},
    };
    for (const Case& c : cases) {
        const auto r = Pixels::windowRequest(c.bounds, 1000, 700, c.target);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.outputWidth, c.outputWidth);
        EXPECT_EQ(r.outputHeight, c.outputHeight);
        EXPECT_DOUBLE_EQ(r.x0, c.x0);
        EXPECT_DOUBLE_EQ(r.x1, c.x1);
    }
}

TEST(RasterPixelWindowTest, TileKeysShrinkByTheOverviewFactors)
{
    const auto key = Pixels::tileKey(0, 1, 1000, 700, 4.0, 4.0, 1);
    EXPECT_EQ(key.width, 512);
    EXPECT_EQ(key.height, 188);
    EXPECT_EQ(key.outputWidth, 128);
    EXPECT_EQ(key.outputHeight, 47);
    EXPECT_EQ(key.overviewLevel, 1);
    const auto odd = Pixels::tileKey(1, 0, 1001, 700, 3.0, 3.0, 0);
    EXPECT_EQ(odd.width, 489);
    EXPECT_EQ(odd.outputWidth, 163);
}

TEST(RasterPixelWindowTest, SingularAndRotatedTransforms)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        GisRasterWorldTransform t;
        bool singular;
        bool rotated;
    };
    const Case cases[] = {
        {fromGdal(0, 1, 0, 0, 0, -1), false, false},
        // Drone pixels in degrees: the determinant is near 1e-14, still regular.
        {fromGdal(10, 1e-7, 0, 50, 0, -1e-7), false, false},
        {fromGdal(10, 3e-7, 0, 50, 0, -3e-7), false, false},
        // A·E equal to B·D.
        {fromGdal(0, 1, 2, 0, 3, 6), true, true},
        {fromGdal(0, 1, 1, 0, 1 - 1e-15, 1), true, true},
        {fromGdal(0, 0, 0, 0, 0, -1), true, false},
        {fromGdal(0, nan, 0, 0, 0, -1), true, false},
        {fromGdal(0, 1, 2e-12, 0, 0, -1), false, true},
        {fromGdal(0, 1, 0, 0, 2e-12, -1), false, true},
        {fromGdal(0, 1, 5e-13, 0, 5e-13, -1), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pixels::isSingular(c.t), c.singular) << c.t.pixelSizeX << " " << c.t.rotationY;
        EXPECT_EQ(Pixels::isRotated(c.t), c.rotated) << c.t.rotationY << " " << c.t.rotationX;
    }
}

} // namespace
} // namespace Vantrel::Viewer::Tests
