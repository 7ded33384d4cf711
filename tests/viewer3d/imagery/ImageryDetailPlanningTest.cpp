#include "ImageryVisibilityGrid.h"
#include "viewer3d/imagery/ImageryDetailPlanning.h"
#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

std::string detailPlanningError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

QMatrix4x4 detailPlanningCamera(QVector3D eye, QVector3D centre, QVector3D up)
{
    QMatrix4x4 depth(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1);
    QMatrix4x4 projection;
    projection.perspective(60.0f, 1.0f, 1.0f, 1000.0f);
    QMatrix4x4 view;
    view.lookAt(eye, centre, up);
    return depth * projection * view;
}

// Orthographic top view: clip x = x, clip y = 0, depth 0.5. One cell of box
// x in -1..1 spans 2 in x and nothing in y, so its demand is exactly
// 1.5 * swap-chain width / source side.
QMatrix4x4 detailPlanningFlatView()
{
    return QMatrix4x4(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1);
}

VisibilityIndex detailPlanningOneCell()
{
    VisibilityIndex index;
    VertexRangeBounds box;
    box.min[0] = -1.0f;
    box.max[0] = 1.0f;
    box.min[2] = -1.0f;
    box.max[2] = 1.0f;
    box.valid = true;
    index.terrainChunks.push_back(box);
    index.terrainTexcoordRects.push_back(QRectF(0, 0, 1, 1));
    return index;
}

} // namespace

TEST(ImageryDetailPlanning, NoPlanWithoutInputsOrAtFullResolution)
{
    const VisibilityIndex grid = Vantrel3DTest::imageryVisibilityGrid();
    const QMatrix4x4 down = detailPlanningCamera({0, 300, 0}, {0, 0, 0}, {0, 0, -1});
    const QRect source(0, 0, 4096, 4096);
    const auto isEmptyPlan = [](const ImageryDetailPlan& plan) {
        return plan.source.isNull() && !plan.output.isValid() && plan.exactSource.isNull() && plan.overview == -2
            && plan.samplingRates.empty();
    };
    EXPECT_TRUE(isEmptyPlan(planDetailImagery(nullptr, source, QSize(512, 512), down, 1, 2048, {}, true)));
    EXPECT_TRUE(isEmptyPlan(planDetailImagery(&grid, QRect(), QSize(512, 512), down, 1, 2048, {}, true)));
    EXPECT_TRUE(isEmptyPlan(planDetailImagery(&grid, source, QSize(), down, 1, 2048, {}, true)));
    // Base scale 1.0: whatever the view, nothing finer exists.
    EXPECT_TRUE(isEmptyPlan(planDetailImagery(&grid, source, QSize(4096, 4096), down, 1, 8192, QSize(4000, 4000), false)));
    // Camera looking away from the terrain.
    const QMatrix4x4 away = detailPlanningCamera({0, 300, 0}, {0, 600, 0}, {0, 0, -1});
    EXPECT_TRUE(isEmptyPlan(planDetailImagery(&grid, source, QSize(512, 512), away, 1, 2048, {}, true)));
}

TEST(ImageryDetailPlanning, VisibleRegionFollowsTheCamera)
{
    const VisibilityIndex grid = Vantrel3DTest::imageryVisibilityGrid();
    const QRect source(0, 0, 4096, 4096);
    // Looking down from above: every cell, the whole source at the 2048 cap.
    const ImageryDetailPlan down = planDetailImagery(
        &grid, source, QSize(512, 512), detailPlanningCamera({0, 300, 0}, {0, 0, 0}, {0, 0, -1}), 1, 2048, {}, true);
    EXPECT_EQ(down.source, source);
    EXPECT_EQ(down.output, QSize(2048, 2048));
    EXPECT_TRUE(down.exactSource.isNull());
    EXPECT_EQ(down.overview, -2);

    // Standing at the centre looking to the horizon along -z: the rows behind
    // are culled; the region keeps a 32-pixel margin snapped to 128.
    const ImageryDetailPlan horizon = planDetailImagery(
        &grid, source, QSize(512, 512), detailPlanningCamera({0, 10, 0}, {0, 10, -1}, {0, 1, 0}), 1, 2048, {}, true);
    EXPECT_EQ(horizon.source, QRect(0, 0, 4096, 2176));
    EXPECT_EQ(horizon.output, QSize(2048, 1088));

    // An offset base rectangle clips the snapped region to itself.
    const ImageryDetailPlan offset = planDetailImagery(
        &grid, QRect(100, 50, 1000, 1000), QSize(100, 100),
        detailPlanningCamera({0, 10, 0}, {0, 10, -1}, {0, 1, 0}), 1, 2048, {}, true);
    EXPECT_EQ(offset.source, QRect(100, 50, 1000, 590));
}

TEST(ImageryDetailPlanning, SamplingDemand)
{
    const VisibilityIndex cell = detailPlanningOneCell();
    const QMatrix4x4 flat = detailPlanningFlatView();
    const QRect source(0, 0, 3000, 3000);
    const VertexRangeBounds& box = cell.terrainChunks[0];
    EXPECT_DOUBLE_EQ(imagerySamplingDemand(box, QRectF(0, 0, 1, 1), source, flat, 1, QSize(1000, 700)), 0.5);
    // Half the cell is half the source pixels: twice the demand.
    EXPECT_DOUBLE_EQ(imagerySamplingDemand(box, QRectF(0, 0, 0.5, 1), source, flat, 1, QSize(1000, 700)), 1.0);
    VertexRangeBounds invalid = box;
    invalid.valid = false;
    EXPECT_EQ(imagerySamplingDemand(invalid, QRectF(0, 0, 1, 1), source, flat, 1, QSize(1000, 700)), 1.0);
    EXPECT_EQ(imagerySamplingDemand(box, QRectF(0, 0, 0, 1), source, flat, 1, QSize(1000, 700)), 1.0);
    // Behind the camera (depth at most 0) or a degenerate projection.
    QMatrix4x4 behind = flat;
    behind(2, 3) = -0.5f;
    EXPECT_EQ(imagerySamplingDemand(box, QRectF(0, 0, 1, 1), source, behind, 1, QSize(1000, 700)), 1.0);
    QMatrix4x4 collapsed = flat;
    collapsed(0, 0) = 0.0f;
    EXPECT_EQ(imagerySamplingDemand(box, QRectF(0, 0, 1, 1), source, collapsed, 1, QSize(1000, 700)), 1.0);
    QMatrix4x4 noW = flat;
    noW(3, 3) = 0.0f;
    EXPECT_EQ(imagerySamplingDemand(box, QRectF(0, 0, 1, 1), source, noW, 1, QSize(1000, 700)), 1.0);
}

// Demand from the swap-chain width: 1.5 * width / 3000 per source pixel.
TEST(ImageryDetailPlanning, ScaleIsThePowerOfTwoMeetingTheDemand)
{
    const VisibilityIndex cell = detailPlanningOneCell();
    const QMatrix4x4 flat = detailPlanningFlatView();
    struct Case {
        int swapWidth;   // demand = width / 2000
        QSize baseImage; // base scale = side / 3000
        QSize output;    // empty: no plan
    };
    const Case cases[] = {
        {600, QSize(1000, 1000), QSize(1500, 1500)},  // demand 0.3: scale 0.5
        {1000, QSize(1000, 1000), QSize(1500, 1500)}, // demand 0.5: scale 0.5
        {1020, QSize(1000, 1000), QSize(3000, 3000)}, // demand 0.51: scale 1.0
        {1000, QSize(1500, 1500), QSize()},           // base 0.5 x 1.1 >= 0.5
        {1020, QSize(1500, 1500), QSize(3000, 3000)}, // required 1.0 beats base 0.5
        {1000, QSize(1400, 1400), QSize()},           // base 0.467 x 1.1 still >= 0.5
        {1000, QSize(1350, 1350), QSize(1500, 1500)}, // base 0.45 x 1.1 < 0.5
    };
    for (const Case& c : cases) {
        const ImageryDetailPlan plan = planDetailImagery(&cell, QRect(0, 0, 3000, 3000), c.baseImage, flat, 1.0f,
                                                         8192, QSize(c.swapWidth, 600), true);
        if (c.output.isValid()) {
            EXPECT_EQ(plan.source, QRect(0, 0, 3000, 3000)) << c.swapWidth;
            EXPECT_EQ(plan.output, c.output) << c.swapWidth;
        } else {
            EXPECT_TRUE(plan.source.isNull()) << c.swapWidth;
        }
    }
}

TEST(ImageryDetailPlanning, TinyDemandGivesTheSmallestScale)
{
    // Demand 1.5e-6 (next to nothing) over a 10^6-pixel source: scale 2^-16
    // before the caps (the side cap 0.008192 and the pixel cap 0.004096 are larger).
    const VisibilityIndex cell = detailPlanningOneCell();
    const ImageryDetailPlan plan = planDetailImagery(&cell, QRect(0, 0, 1000000, 1000000), QSize(1, 1),
                                                     detailPlanningFlatView(), 1.0f, 8192, QSize(1, 1), true);
    EXPECT_EQ(plan.source, QRect(0, 0, 1000000, 1000000));
    EXPECT_EQ(plan.output, QSize(15, 15)); // trunc(10^6 / 65536)
}

TEST(ImageryDetailPlanning, PixelCaps)
{
    const VisibilityIndex cell = detailPlanningOneCell();
    const QRect source(0, 0, 10000, 10000);
    struct Case {
        int maximumSide;
        bool capPixels;
        QSize output;
    };
    // 8192 / 10000 = 0.8192, then sqrt(16,777,216 / 10^8) = 0.4096.
    const Case cases[] = {{8192, true, QSize(4096, 4096)},
                          {2048, true, QSize(2048, 2048)},
                          {100000, true, QSize(4096, 4096)},
                          {0, true, QSize()}, // capped below the base image
                          {8192, false, QSize(10000, 10000)}};
    for (const Case& c : cases) {
        const ImageryDetailPlan plan = planDetailImagery(&cell, source, QSize(100, 100), detailPlanningFlatView(), 1.0f,
                                                         c.maximumSide, {}, c.capPixels);
        if (c.output.isValid())
            EXPECT_EQ(plan.output, c.output) << c.maximumSide << " " << c.capPixels;
        else
            EXPECT_TRUE(plan.source.isNull()) << c.maximumSide;
    }
}

TEST(ImageryDetailPlanning, AdaptivePieces)
{
    const auto constant = [](double value) { return [value](const QRect&) { return value; }; };
    EXPECT_TRUE(planAdaptiveImagery(QRect(), constant(1), 64, {}).empty());
    EXPECT_TRUE(planAdaptiveImagery(QRect(0, 0, 100, 100), constant(1), 0, {}).empty());
    EXPECT_TRUE(planAdaptiveImagery(QRect(0, 0, 100, 100), constant(1), 65, {}).empty());

    // 5000 x 300 at demand 1: step 8 brings both sides to at most 1024.
    const std::vector<ImageryDetailPlan> one = planAdaptiveImagery(QRect(0, 0, 5000, 300), constant(1), 1, {});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].source, QRect(0, 0, 5000, 300));
    EXPECT_EQ(one[0].output, QSize(625, 38));
    EXPECT_EQ(one[0].exactSource, QRectF(0, 0, 5000, 300));
    EXPECT_EQ(one[0].overview, -2);

    // Demand 0.3: step 2 (1/2 still meets it, 1/4 no longer).
    const std::vector<ImageryDetailPlan> coarse = planAdaptiveImagery(QRect(0, 0, 1000, 1000), constant(0.3), 64, {});
    ASSERT_EQ(coarse.size(), 1u); // priority 1000 x 0.3 / 1024 is below 1
    EXPECT_EQ(coarse[0].output, QSize(500, 500));
    EXPECT_TRUE(planAdaptiveImagery(QRect(0, 0, 1000, 1000), constant(0), 64, {}).empty());

    // Splits along the longer side until priorities drop to 1; demand above 1 is clamped.
    const std::vector<ImageryDetailPlan> split = planAdaptiveImagery(QRect(0, 0, 4000, 2000), constant(7), 64, {});
    ASSERT_EQ(split.size(), 8u);
    EXPECT_EQ(imageryPlanSignature(split),
              (std::vector<int>{0,    0,    1000, 1000, 1000, 1000, 2000, 0,    1000, 1000, 1000, 1000,
                                1000, 0,    1000, 1000, 1000, 1000, 0,    1000, 1000, 1000, 1000, 1000,
                                3000, 0,    1000, 1000, 1000, 1000, 2000, 1000, 1000, 1000, 1000, 1000,
                                1000, 1000, 1000, 1000, 1000, 1000, 3000, 1000, 1000, 1000, 1000, 1000}));
    // The maximum count stops the splitting.
    EXPECT_EQ(planAdaptiveImagery(QRect(0, 0, 4000, 2000), constant(7), 3, {}).size(), 3u);

    // Pieces whose demand is 0 produce no plan.
    const auto leftOnly = [](const QRect& r) { return r.x() < 2000 ? 1.0 : 0.0; };
    EXPECT_EQ(planAdaptiveImagery(QRect(0, 0, 4000, 2000), leftOnly, 64, {}).size(), 4u);
}

TEST(ImageryDetailPlanning, AdaptivePlansAreReusedWithinTheirDemand)
{
    ImageryDetailPlan previous;
    previous.source = QRect(0, 0, 1000, 1000);
    previous.output = QSize(500, 500);
    previous.exactSource = QRectF(previous.source);
    previous.samplingRates = {2};
    const auto constant = [](double value) { return [value](const QRect&) { return value; }; };
    struct Case {
        double demand;
        bool reused;
    };
    const Case cases[] = {{0.5, true}, {0.2, true}, {0.19, false}, {0.51, false}};
    for (const Case& c : cases) {
        const std::vector<ImageryDetailPlan> plans = planAdaptiveImagery(previous.source, constant(c.demand), 64, {previous});
        ASSERT_EQ(plans.size(), 1u);
        EXPECT_EQ(plans[0].samplingRates == previous.samplingRates, c.reused) << c.demand;
    }
    // A finer previous plan inside a piece lowers the split threshold to 819.2:
    // the half holding it splits once more.
    ImageryDetailPlan inside;
    inside.source = QRect(0, 0, 100, 100);
    inside.output = QSize(100, 100);
    EXPECT_EQ(planAdaptiveImagery(QRect(0, 0, 900, 900), constant(1), 64, {}).size(), 1u);
    EXPECT_EQ(planAdaptiveImagery(QRect(0, 0, 900, 900), constant(1), 64, {inside}).size(), 3u);
}

TEST(ImageryDetailPlanning, BatchTiles)
{
    ImageryDetailPlan plan;
    plan.source = QRect(1536, 0, 1536, 1000);
    plan.output = QSize(768, 500);
    plan.overview = 3;
    const ImageryBatch batch = planImageryBatch(plan, 32u << 20, 512);
    EXPECT_EQ(batch.output, QSize(768, 500));
    ASSERT_EQ(batch.tiles.size(), 2u);
    // Output column 768 of the whole source: the next tile edge is at 1024, 256 further.
    EXPECT_EQ(batch.tiles[0].outputRect, QRect(0, 0, 256, 500));
    EXPECT_EQ(batch.tiles[1].outputRect, QRect(256, 0, 512, 500));
    EXPECT_EQ(batch.tiles[0].exactSource, QRectF(1536, 0, 512, 1000));
    EXPECT_EQ(batch.tiles[1].source, QRect(2048, 0, 1024, 1000));
    EXPECT_EQ(batch.tiles[1].output, QSize(512, 500));
    EXPECT_EQ(batch.tiles[1].overview, 3);
    EXPECT_EQ(batch.reservedBytes, 768u * 500 * 4 + 500u * 512 * 20);

    // Fractional tiles: the source covers the exact rectangle outward.
    ImageryDetailPlan odd;
    odd.source = QRect(10, 20, 1000, 700);
    odd.output = QSize(600, 300);
    const ImageryBatch oddBatch = planImageryBatch(odd, 32u << 20, 256);
    ASSERT_EQ(oddBatch.tiles.size(), 6u);
    const ImageryBatchTile& middle = oddBatch.tiles[1];
    EXPECT_EQ(middle.outputRect, QRect(256, 0, 256, 256));
    EXPECT_DOUBLE_EQ(middle.exactSource.left(), 10 + 1000.0 * 256 / 600);
    EXPECT_EQ(middle.source.left(), static_cast<int>(std::floor(10 + 1000.0 * 256 / 600)));
    EXPECT_EQ(middle.source.right() + 1, static_cast<int>(std::ceil(10 + 1000.0 * 512 / 600)));
    EXPECT_EQ(oddBatch.tiles[5].outputRect, QRect(512, 256, 88, 44));

    EXPECT_TRUE(planImageryBatch(ImageryDetailPlan{}, 32u << 20, 512).tiles.empty());
    EXPECT_FALSE(planImageryBatch(ImageryDetailPlan{}, 32u << 20, 512).output.isValid());
}

TEST(ImageryDetailPlanning, BatchLimits)
{
    const auto planOf = [](QRect source, QSize output) {
        ImageryDetailPlan plan;
        plan.source = source;
        plan.output = output;
        return plan;
    };
    const ImageryDetailPlan square = planOf(QRect(0, 0, 1024, 1024), QSize(1024, 1024));
    const std::string dimensions = "Unsupported imagery tile dimensions";
    EXPECT_EQ(detailPlanningError([&] { planImageryBatch(square, 1u << 30, 0); }), dimensions);
    EXPECT_EQ(detailPlanningError([&] { planImageryBatch(square, 1u << 30, 2049); }), dimensions);
    EXPECT_EQ(detailPlanningError([&] { planImageryBatch(square, 1u << 30, 2048); }), "");
    EXPECT_EQ(detailPlanningError([&] { planImageryBatch(planOf(QRect(0, 0, 100, 100), QSize(101, 50)), 1u << 30, 64); }),
              dimensions);
    EXPECT_EQ(detailPlanningError([&] { planImageryBatch(planOf(QRect(0, 0, 9000, 10), QSize(8193, 1)), 1u << 30, 64); }),
              dimensions);
    // 65 tiles: 65 columns of 1 in one row.
    EXPECT_EQ(detailPlanningError([&] { planImageryBatch(planOf(QRect(0, 0, 65, 1), QSize(65, 1)), 1u << 30, 1); }),
              "Too many imagery tiles in one batch");
    EXPECT_EQ(planImageryBatch(planOf(QRect(0, 0, 64, 1), QSize(64, 1)), 1u << 30, 1).tiles.size(), 64u);
    // 4 MiB of output plus 20 MiB transient.
    const std::uint64_t budget = 24ull << 20;
    EXPECT_EQ(detailPlanningError([&] { planImageryBatch(square, budget - 1, 1024); }), "Imagery read budget exceeded");
    EXPECT_EQ(planImageryBatch(square, budget, 1024).reservedBytes, budget);
    EXPECT_EQ(detailPlanningError([&] { planImageryBatch(square, (4ull << 20) - 1, 1024); }),
              "Imagery read budget exceeded");
}

TEST(ImageryDetailPlanning, ReadPlanForRate)
{
    ImageryBatchTile tile;
    tile.source = QRect(100, 200, 512, 256);
    tile.output = QSize(512, 256);
    tile.exactSource = QRectF(100, 200, 512, 256);
    tile.overview = 5;
    const QRect bounds(0, 0, 1000, 1000);
    const ImageryDetailPlan same = imageryReadPlanForRate(tile, bounds, 1);
    EXPECT_EQ(same.source, tile.source);
    EXPECT_EQ(same.overview, 5);
    const ImageryDetailPlan four = imageryReadPlanForRate(tile, bounds, 4);
    EXPECT_EQ(four.exactSource, QRectF(96, 196, 520, 264));
    EXPECT_EQ(four.source, QRect(96, 196, 520, 264));
    EXPECT_EQ(four.output, QSize(130, 66));
    EXPECT_EQ(four.overview, -2);
    // Clipped to the source bounds at the edge.
    const ImageryDetailPlan edge = imageryReadPlanForRate(tile, QRect(100, 200, 512, 256), 64);
    EXPECT_EQ(edge.source, QRect(100, 200, 512, 256));
    EXPECT_EQ(edge.output, QSize(8, 4));
}

TEST(ImageryDetailPlanning, PlanSignature)
{
    ImageryDetailPlan a;
    a.source = QRect(1, 2, 3, 4);
    a.output = QSize(5, 6);
    ImageryDetailPlan b;
    EXPECT_EQ(imageryPlanSignature({a, b}), (std::vector<int>{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, -1, -1}));
    EXPECT_TRUE(imageryPlanSignature({}).empty());
}
