#include "core/layers/layers/GisLayerRaster.h"

#include <QImage>

#include <gtest/gtest.h>

using Vantrel::Core::Layers::GisLayerRaster;
using Vantrel::Core::Layers::Defs::GisRasterWorldTransform;
using Vantrel::Core::Shapes::GisExtent;

namespace {

class TestRaster : public GisLayerRaster {
public:
    void open() override {}
    void close() override {}
    const QImage& image() const override { return m_image; }

    using GisLayerRaster::setRasterExtent;
    using GisLayerRaster::setRasterSize;
    using GisLayerRaster::setWorldTransform;

private:
    QImage m_image;
};

void expectExtent(const GisExtent& e, double xMin, double yMin, double xMax, double yMax)
{
    EXPECT_DOUBLE_EQ(e.xMin(), xMin);
    EXPECT_DOUBLE_EQ(e.yMin(), yMin);
    EXPECT_DOUBLE_EQ(e.xMax(), xMax);
    EXPECT_DOUBLE_EQ(e.yMax(), yMax);
}

} // namespace

TEST(GisLayerRaster, Defaults)
{
    TestRaster raster;
    EXPECT_EQ(raster.width(), 0);
    EXPECT_EQ(raster.height(), 0);
    EXPECT_TRUE(raster.extent().isEmpty());
    EXPECT_FALSE(raster.canEdit());
    const GisRasterWorldTransform& t = raster.worldTransform();
    EXPECT_EQ(t.pixelSizeX, 1.0);
    EXPECT_EQ(t.rotationY, 0.0);
    EXPECT_EQ(t.rotationX, 0.0);
    EXPECT_EQ(t.pixelSizeY, -1.0);
    EXPECT_EQ(t.upperLeftCenterX, 0.5);
    EXPECT_EQ(t.upperLeftCenterY, -0.5);
}

TEST(GisLayerRaster, ExtentOfTheGrid)
{
    struct Case {
        GisRasterWorldTransform transform;
        int width;
        int height;
        double xMin, yMin, xMax, yMax;
    };
    const Case cases[] = {
        {{}, 4, 3, 0, -3, 4, 0},
        {{10, 0, 0, -10, 105, 195}, 2, 2, 100, 180, 120, 200},
        // x advances 2 per row: the box widens with the 5 rows, not the 3 columns.
        {{1, 2, 0, -1, 0.5, -0.5}, 3, 5, -1, -5, 12, 0},
    };
    for (const Case& c : cases) {
        TestRaster raster;
        raster.setWorldTransform(c.transform);
        raster.setRasterSize(c.width, c.height);
        EXPECT_EQ(raster.width(), c.width);
        expectExtent(raster.extent(), c.xMin, c.yMin, c.xMax, c.yMax);
    }
}

TEST(GisLayerRaster, RotatedGridGivesBoxAroundCorners)
{
    // 45 degrees, pixels of side sqrt(2): corners of a 2 x 2 grid at
    // (0,0), (2,2), (2,-2), (4,0) around an outer corner at the origin.
    TestRaster raster;
    raster.setRasterSize(2, 2);
    raster.setWorldTransform({1, 1, 1, -1, 1, 0});
    expectExtent(raster.extent(), 0, -2, 4, 2);
}

TEST(GisLayerRaster, NegativeSizeAndDirectExtent)
{
    TestRaster raster;
    raster.setRasterSize(-2, 5);
    EXPECT_EQ(raster.width(), 0);
    EXPECT_EQ(raster.height(), 5);
    EXPECT_TRUE(raster.extent().isEmpty());

    raster.setRasterExtent(GisExtent(-10, -10, 10, 10));
    expectExtent(raster.extent(), -10, -10, 10, 10);
    raster.setRasterSize(4, 3);
    expectExtent(raster.extent(), 0, -3, 4, 0);
}
