#include "viewer/render/RenderPlanning.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Rendering::Tests {
namespace {

QList<QRect> fourTiles()
{
    return {QRect(0, 0, 256, 256), QRect(256, 0, 256, 256), QRect(0, 256, 256, 256), QRect(256, 256, 256, 256)};
}

TEST(RenderPlanning, PlanWithAHiddenMiddleLayer)
{
    const QList<RenderLayerPlanEntry> entries = {{0, QStringLiteral("a"), QStringLiteral("vector"), true},
                                                 {1, QStringLiteral("b"), QStringLiteral("raster"), false},
                                                 {2, QStringLiteral("c"), QStringLiteral("xyz"), true}};
    const RenderLayerTilePlan plan = buildRenderLayerTilePlan(entries, fourTiles(), true);
    EXPECT_EQ(plan.layers, 3);
    EXPECT_EQ(plan.visibleLayers, 2);
    EXPECT_EQ(plan.tiles, 4);
    EXPECT_EQ(plan.layerTileJobs, 8);
    EXPECT_EQ(plan.composeJobs, 4);
    EXPECT_EQ(plan.overlayJobs, 4);
    ASSERT_EQ(plan.jobs.size(), 8);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.jobs.at(i).layerIndex, 0);
        EXPECT_EQ(plan.jobs.at(i).tileIndex, i);
        EXPECT_EQ(plan.jobs.at(4 + i).layerIndex, 2);
        EXPECT_EQ(plan.jobs.at(4 + i).layerKind, QStringLiteral("xyz"));
        EXPECT_EQ(plan.jobs.at(4 + i).tileRect, fourTiles().at(i));
    }
    ASSERT_EQ(plan.composes.size(), 4);
    EXPECT_EQ(plan.composes.at(1).inputs, (QList<std::int32_t>{5, 1}));
    EXPECT_TRUE(plan.composes.at(1).overlay);
    EXPECT_EQ(plan.composes.at(3).tileRect, fourTiles().at(3));

    const QList<RenderComposeResult> results = createComposeResultSlots(plan);
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results.at(2).tileIndex, 2);
    EXPECT_EQ(results.at(2).tileRect, fourTiles().at(2));
    EXPECT_TRUE(results.at(2).image.isNull());
    EXPECT_EQ(results.at(2).elapsedMs, -1);
    EXPECT_TRUE(results.at(2).externalComplete);
    EXPECT_FALSE(results.at(2).composed);
    EXPECT_TRUE(results.at(2).diagnostic.isEmpty());
    EXPECT_EQ(countVisibleRasterLayers(entries), 1);
}

TEST(RenderPlanning, PlanWithoutVisibleLayers)
{
    const QList<RenderLayerPlanEntry> entries = {{0, QStringLiteral("a"), QStringLiteral("vector"), false}};
    const RenderLayerTilePlan plan = buildRenderLayerTilePlan(entries, fourTiles(), true);
    EXPECT_EQ(plan.layerTileJobs, 0);
    EXPECT_EQ(plan.composeJobs, 0);
    EXPECT_TRUE(plan.jobs.isEmpty());
    EXPECT_TRUE(plan.composes.isEmpty());
    EXPECT_EQ(plan.overlayJobs, 4);
    EXPECT_EQ(buildRenderLayerTilePlan(entries, fourTiles(), false).overlayJobs, 0);
    EXPECT_TRUE(createComposeResultSlots(plan).isEmpty());
}

TEST(RenderPlanning, RasterCountTable)
{
    const QList<RenderLayerPlanEntry> entries = {{0, QString(), QStringLiteral("xyz"), true},
                                                 {1, QString(), QStringLiteral("raster"), true},
                                                 {2, QString(), QStringLiteral("raster"), false},
                                                 {3, QString(), QStringLiteral("vector"), true},
                                                 {4, QString(), QStringLiteral("Raster"), true}};
    EXPECT_EQ(countVisibleRasterLayers(entries), 2);
}

TEST(RenderPlanning, VisibleXyzTilesNearestFirst)
{
    const QRectF viewport(0, 0, 512, 512);
    XyzVisibleTile side{7, 1, Core::Shapes::GisExtent(), QRectF(0, 192, 128, 128)};
    XyzVisibleTile centre{0, 9, Core::Shapes::GisExtent(), QRectF(320, 320, -128, -128)};
    XyzVisibleTile outside{3, 3, Core::Shapes::GisExtent(), QRectF(600, 600, 256, 256)};
    const QList<XyzVisibleTile> ordered = orderVisibleXyzTiles({side, outside, centre}, viewport);
    ASSERT_EQ(ordered.size(), 2);
    EXPECT_EQ(ordered.at(0).column, 0);
    EXPECT_DOUBLE_EQ(ordered.at(0).distance, 0.0);
    EXPECT_EQ(ordered.at(0).screenRect, QRectF(192, 192, 128, 128));
    EXPECT_EQ(ordered.at(1).column, 7);
    EXPECT_DOUBLE_EQ(ordered.at(1).distance, 192.0);
}

TEST(RenderPlanning, PrefetchRing)
{
    const QList<XyzPrefetchCandidate> ring = buildXyzPrefetchRing(0, 1, 0, 1, 4);
    ASSERT_EQ(ring.size(), 5);
    QList<QPoint> cells;
    for (const XyzPrefetchCandidate& c : ring)
        cells.append(QPoint(c.column, c.row));
    for (const QPoint& expected : {QPoint(2, 0), QPoint(2, 1), QPoint(0, 2), QPoint(1, 2), QPoint(2, 2)})
        EXPECT_TRUE(cells.contains(expected)) << expected.x() << ',' << expected.y();
    EXPECT_EQ(cells.back(), QPoint(2, 2));
    EXPECT_DOUBLE_EQ(ring.back().squaredDistance, 4.5);
    EXPECT_DOUBLE_EQ(ring.front().squaredDistance, 2.5);
    EXPECT_TRUE(buildXyzPrefetchRing(0, 0, 0, 0, 1).isEmpty());
}

} // namespace
} // namespace Vantrel::Viewer::Rendering::Tests
