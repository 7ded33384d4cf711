#include "ImageryVisibilityGrid.h"
#include "viewer3d/imagery/ImageryViewDemand.h"

#include "viewer3d/imagery/ImageryDetailPlanning.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace Vantrel3D;

namespace {

QMatrix4x4 viewDemandCamera(QVector3D eye, QVector3D centre, QVector3D up)
{
    QMatrix4x4 depth(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1);
    QMatrix4x4 projection;
    projection.perspective(60.0f, 1.0f, 1.0f, 1000.0f);
    QMatrix4x4 view;
    view.lookAt(eye, centre, up);
    return depth * projection * view;
}

const QRect kViewDemandBase(0, 0, 4096, 4096);

} // namespace

TEST(ImageryViewDemand, RegionDemand)
{
    const VisibilityIndex grid = Vantrel3DTest::imageryVisibilityGrid();
    const QMatrix4x4 horizon = viewDemandCamera({0, 10, 0}, {0, 10, -1}, {0, 1, 0});
    const QSize screen(1920, 1080);
    EXPECT_EQ(imageryRegionDemand(nullptr, kViewDemandBase, QRectF(0, 0, 100, 100), horizon, 1, screen), 1.0);
    // CPU detail: every region 1.0.
    for (QRectF region : {QRectF(0, 0, 100, 100), QRectF(0, 3000, 100, 100), QRectF(-500, -500, 10, 10)})
        EXPECT_EQ(imageryRegionDemand(&grid, kViewDemandBase, region, horizon, 1, QSize()), 1.0);
    // Behind the camera: no visible cell, no demand.
    EXPECT_EQ(imageryRegionDemand(&grid, kViewDemandBase, QRectF(0, 3000, 100, 100), horizon, 1, screen), 0.0);
    // In view: the demand of the cell under it, the largest of several.
    const QMatrix4x4 down = viewDemandCamera({0, 300, 0}, {0, 0, 0}, {0, 0, -1});
    const double cell5 = imagerySamplingDemand(grid.terrainChunks[5], grid.terrainTexcoordRects[5], kViewDemandBase,
                                               down, 1, screen);
    const double cell6 = imagerySamplingDemand(grid.terrainChunks[6], grid.terrainTexcoordRects[6], kViewDemandBase,
                                               down, 1, screen);
    EXPECT_GT(cell5, 0.1);
    EXPECT_LT(cell5, 1.0);
    EXPECT_DOUBLE_EQ(imageryRegionDemand(&grid, kViewDemandBase, QRectF(1100, 1100, 10, 10), down, 1, screen), cell5);
    EXPECT_DOUBLE_EQ(imageryRegionDemand(&grid, kViewDemandBase, QRectF(1100, 1100, 1500, 10), down, 1, screen),
                     std::max(cell5, cell6));
}

TEST(ImageryViewDemand, ScreenDistanceOrder)
{
    VisibilityIndex grid = Vantrel3DTest::imageryVisibilityGrid();
    // Looking down on cell (3, 3): rects over it come first.
    const QMatrix4x4 corner = viewDemandCamera({75, 300, 75}, {75, 0, 75}, {0, 0, -1});
    const std::vector<QRectF> rects = {QRectF(0, 0, 1000, 1000), QRectF(3100, 3100, 500, 500),
                                       QRectF(9000, 9000, 10, 10), QRectF(2100, 2100, 500, 500),
                                       QRectF(-50, 5000, 10, 10)};
    const std::vector<std::uint64_t> order = orderByScreenDistance(rects, &grid, kViewDemandBase, corner, 1);
    // Untouched rects (2 and 4) last in index order.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 3, 0, 2, 4}));

    // A cell without a valid box is visible at distance 0.
    grid.terrainChunks[0].valid = false;
    EXPECT_EQ(orderByScreenDistance(rects, &grid, kViewDemandBase, corner, 1),
              (std::vector<std::uint64_t>{0, 1, 3, 2, 4}));

    // Neutral answers without usable index data.
    const std::vector<std::uint64_t> identity = {0, 1, 2, 3, 4};
    EXPECT_EQ(orderByScreenDistance(rects, nullptr, kViewDemandBase, corner, 1), identity);
    EXPECT_EQ(orderByScreenDistance(rects, &grid, QRect(), corner, 1), identity);
    grid.terrainChunks.pop_back();
    EXPECT_EQ(orderByScreenDistance(rects, &grid, kViewDemandBase, corner, 1), identity);
    EXPECT_TRUE(orderByScreenDistance({}, &grid, kViewDemandBase, corner, 1).empty());
}

TEST(ImageryViewDemand, WorkOrders)
{
    const VisibilityIndex grid = Vantrel3DTest::imageryVisibilityGrid();
    const QMatrix4x4 horizon = viewDemandCamera({0, 10, 0}, {0, 10, -1}, {0, 1, 0});
    ImageryDetailPlan plan;
    plan.source = kViewDemandBase;
    plan.output = QSize(2048, 2048);
    const ImageryWorkOrders orders = imageryWorkOrders(plan, &grid, kViewDemandBase, horizon, 1);
    ASSERT_EQ(orders.rowOrder.size(), 16u);
    ASSERT_EQ(orders.tileOrder.size(), 4u);
    ASSERT_EQ(orders.readOrder.size(), 4u);
    // Bands 8-15 lie behind the camera: last, in index order.
    EXPECT_EQ(std::vector<std::uint64_t>(orders.rowOrder.begin() + 8, orders.rowOrder.end()),
              (std::vector<std::uint64_t>{8, 9, 10, 11, 12, 13, 14, 15}));
    std::vector<std::uint64_t> front(orders.rowOrder.begin(), orders.rowOrder.begin() + 8);
    std::sort(front.begin(), front.end());
    EXPECT_EQ(front, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The two tiles in front first, the two behind last in index order.
    EXPECT_EQ(std::min(orders.tileOrder[0], orders.tileOrder[1]), 0u);
    EXPECT_EQ(std::max(orders.tileOrder[0], orders.tileOrder[1]), 1u);
    EXPECT_EQ(orders.tileOrder[2], 2u);
    EXPECT_EQ(orders.tileOrder[3], 3u);
    // At 2048 output the read tiles are the same 1024 x 1024 tiles.
    EXPECT_EQ(orders.readOrder, orders.tileOrder);

    const ImageryWorkOrders none = imageryWorkOrders(ImageryDetailPlan{}, &grid, kViewDemandBase, horizon, 1);
    EXPECT_TRUE(none.rowOrder.empty() && none.readOrder.empty() && none.tileOrder.empty());
}

TEST(ImageryViewDemand, SamplingRates)
{
    const VisibilityIndex grid = Vantrel3DTest::imageryVisibilityGrid();
    const QMatrix4x4 horizon = viewDemandCamera({0, 10, 0}, {0, 10, -1}, {0, 1, 0});
    ImageryDetailPlan plan;
    plan.source = kViewDemandBase;
    plan.output = QSize(4096, 4096);
    plan.samplingRates = {7};
    const QMatrix4x4 down = viewDemandCamera({0, 300, 0}, {0, 0, 0}, {0, 0, -1});
    // A one-pixel screen asks for almost nothing; rates stop at 64.
    const ImageryDetailPlan tiny =
        assignImagerySamplingRates(plan, &grid, kViewDemandBase, down, 1, QSize(1, 1), QSize());
    EXPECT_EQ(tiny.samplingRates, std::vector<int>(16, 64));
    // Without a swap chain the demand is 1.0: full resolution.
    const ImageryDetailPlan cpu = assignImagerySamplingRates(plan, &grid, kViewDemandBase, horizon, 1, QSize(), QSize());
    EXPECT_EQ(cpu.samplingRates, std::vector<int>(16, 1));
    // The base image bounds the step: base scale 1/8 allows at most 8.
    const ImageryDetailPlan based =
        assignImagerySamplingRates(plan, &grid, kViewDemandBase, down, 1, QSize(1, 1), QSize(512, 512));
    EXPECT_EQ(based.samplingRates, std::vector<int>(16, 8));
    // Tiles behind the camera need nothing and get the coarsest step.
    const ImageryDetailPlan real =
        assignImagerySamplingRates(plan, &grid, kViewDemandBase, horizon, 1, QSize(1920, 1080), QSize());
    ASSERT_EQ(real.samplingRates.size(), 16u);
    for (std::size_t i = 8; i < 16; ++i)
        EXPECT_EQ(real.samplingRates[i], 64) << i;
    for (int rate : real.samplingRates)
        EXPECT_TRUE(rate >= 1 && rate <= 64 && (rate & (rate - 1)) == 0) << rate;
    EXPECT_TRUE(assignImagerySamplingRates(ImageryDetailPlan{}, &grid, kViewDemandBase, horizon, 1, QSize(1, 1), QSize())
                    .samplingRates.empty());
}
