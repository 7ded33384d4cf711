// Snapshot and tile helpers of frame painting.
#include "viewer/render/FramePainting.h"
#include "viewer/render/RenderContext.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace Vantrel::Viewer::Rendering {
namespace {

using Core::Shapes::GisExtent;

QImage solid(int w, int h, const QColor& color)
{
    return createFrameImage(QSize(w, h), color);
}

RenderTile tile(const QRect& rect, const QColor& color, int generation, int preview = 0)
{
    RenderTile t;
    t.rect = rect;
    t.image = solid(rect.width(), rect.height(), color);
    t.generation = generation;
    t.preview = preview;
    return t;
}

TEST(FramePainting, DefaultSnapshotMeansNone)
{
    const RenderSnapshot s;
    EXPECT_TRUE(s.image.isNull());
    EXPECT_TRUE(s.extent.isEmpty());
    EXPECT_FALSE(s.size.isValid());
    EXPECT_EQ(s.generation, -1);
    EXPECT_EQ(s.scale, 0.0);
    EXPECT_EQ(s.horizontalPadding, 0.0);
    EXPECT_EQ(s.verticalPadding, 0.0);
    EXPECT_TRUE(s.layerCacheSignature.isEmpty());
}

TEST(FramePainting, FrameImageAndSnapshotOfContext)
{
    const QImage image = createFrameImage(QSize(4, 3), QColor(1, 2, 3));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.pixel(3, 2), qRgb(1, 2, 3));

    RenderContext context;
    context.extent = GisExtent(1, 2, 3, 4);
    context.size = QSize(4, 3);
    context.generation = 9;
    context.scale = 2.5;
    context.horizontalPadding = 0.5;
    context.verticalPadding = 1.5;
    context.layerCacheSignature = QStringLiteral("sig");
    const RenderSnapshot s = renderSnapshotForContext(image, context);
    EXPECT_EQ(s.image, image);
    EXPECT_EQ(s.extent.xMin(), 1.0);
    EXPECT_EQ(s.extent.yMax(), 4.0);
    EXPECT_EQ(s.size, QSize(4, 3));
    EXPECT_EQ(s.generation, 9);
    EXPECT_EQ(s.scale, 2.5);
    EXPECT_EQ(s.horizontalPadding, 0.5);
    EXPECT_EQ(s.verticalPadding, 1.5);
    EXPECT_EQ(s.layerCacheSignature, QStringLiteral("sig"));
}

TEST(FramePainting, FrameBudgetTable)
{
    const struct {
        QSize size;
        bool fits;
    } cases[] = {{{8192, 8192}, true}, {{8193, 8192}, false}, {{1, 67108864}, true},
                 {{32767, 32767}, false}, {{0, 0}, true}, {{-5, 100}, true}};
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(frameFitsRenderBudget(c.size, &error), c.fits) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(error.isEmpty(), c.fits);
    }
    QString error;
    ASSERT_FALSE(frameFitsRenderBudget(QSize(32767, 32767), &error));
    EXPECT_EQ(error, QStringLiteral("The frame of 32767 x 32767 pixels exceeds the render budget of 67108864 pixels."));
    // Over the budget nothing is allocated.
    EXPECT_TRUE(createFrameImage(QSize(32767, 32767), Qt::white).isNull());
}

TEST(FramePainting, SameRectangleKeepsTheLaterTile)
{
    QList<RenderTile> tiles;
    storeTileByRect(tiles, tile(QRect(0, 0, 4, 4), Qt::red, 1));
    storeTileByRect(tiles, tile(QRect(4, 0, 4, 4), Qt::green, 1));
    storeTileByRect(tiles, tile(QRect(0, 0, 4, 4), Qt::blue, 2, 1));
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0].image.pixel(0, 0), QColor(Qt::blue).rgb());
    EXPECT_EQ(tiles[0].generation, 2);
    EXPECT_EQ(tiles[0].preview, 1);
    // A rectangle that differs in one coordinate is another tile.
    storeTileByRect(tiles, tile(QRect(0, 0, 4, 5), Qt::red, 1));
    EXPECT_EQ(tiles.size(), 3);
}

TEST(FramePainting, OnlyFinalTilesOfTheGenerationArePainted)
{
    QList<RenderTile> tiles{tile(QRect(0, 0, 2, 2), Qt::red, 3), tile(QRect(2, 0, 2, 2), Qt::green, 2),
                            tile(QRect(4, 0, 2, 2), Qt::blue, 3, 1), RenderTile{QRect(6, 0, 2, 2), QImage(), 3, 0},
                            tile(QRect(1, 0, 2, 2), Qt::yellow, 3)};
    QImage target = solid(8, 2, Qt::black);
    QPainter painter(&target);
    drawFrameTiles(painter, tiles, 3);
    painter.end();
    EXPECT_EQ(target.pixel(0, 0), QColor(Qt::red).rgb());
    // Later tiles paint over earlier ones.
    EXPECT_EQ(target.pixel(1, 0), QColor(Qt::yellow).rgb());
    EXPECT_EQ(target.pixel(3, 0), QColor(Qt::black).rgb());
    EXPECT_EQ(target.pixel(4, 0), QColor(Qt::black).rgb());
    EXPECT_EQ(target.pixel(6, 0), QColor(Qt::black).rgb());
}

TEST(FramePainting, SnapshotMatchesOnlyItsGenerationAndSize)
{
    RenderSnapshot s;
    EXPECT_FALSE(snapshotMatchesFrame(s, -1, QSize()));
    s.image = solid(4, 3, Qt::red);
    s.size = QSize(4, 3);
    s.generation = 2;
    EXPECT_TRUE(snapshotMatchesFrame(s, 2, QSize(4, 3)));
    EXPECT_FALSE(snapshotMatchesFrame(s, 3, QSize(4, 3)));
    EXPECT_FALSE(snapshotMatchesFrame(s, 2, QSize(5, 3)));
    EXPECT_FALSE(snapshotMatchesFrame(s, 2, QSize(4, 4)));
}

RenderContext frameContext(int generation, double scale)
{
    RenderContext context;
    context.extent = GisExtent(0, 0, 10, 10);
    context.size = QSize(10, 10);
    context.target = QRect(0, 0, 10, 10);
    context.scale = scale;
    context.generation = generation;
    context.layerCacheSignature = QStringLiteral("layers");
    return context;
}

RenderSnapshot snapshotAt(int generation, double scale)
{
    RenderSnapshot s = renderSnapshotForContext(solid(10, 10, Qt::red), frameContext(generation, scale));
    return s;
}

TEST(FramePainting, ScaleDrift)
{
    const RenderContext context = frameContext(1, 2.0);
    EXPECT_DOUBLE_EQ(snapshotScaleDrift(snapshotAt(1, 1.0), context), 2.0);
    EXPECT_DOUBLE_EQ(snapshotScaleDrift(snapshotAt(1, 4.0), context), 2.0);
    EXPECT_EQ(snapshotScaleDrift(RenderSnapshot(), context), 1e30);
    RenderSnapshot noExtent = snapshotAt(1, 1.0);
    noExtent.extent = GisExtent::empty();
    EXPECT_EQ(snapshotScaleDrift(noExtent, context), 1e30);
    EXPECT_EQ(snapshotScaleDrift(snapshotAt(1, 0.0), context), 1e30);
    EXPECT_EQ(snapshotScaleDrift(snapshotAt(1, 1.0), frameContext(1, 0.0)), 1e30);
}

TEST(FramePainting, InteractionPreviewChoice)
{
    // Committed snapshot at generation 1 drawn at scale 1; the frame is at scale 2.
    const RenderSnapshot committed = snapshotAt(1, 1.0);
    const struct {
        int contextGeneration;
        double previewScale;
        bool expected;
        const char* why;
    } cases[] = {{5, 2.0, true, "lag 3, fits better"},
                 {5, 8.0, true, "lag 3, fits worse"},
                 {6, 8.0, false, "lag 4, fits worse"},
                 {6, 1.0, false, "lag 4, fits equally"},
                 {6, 1.5, true, "lag 4, fits strictly better"},
                 {2, 2.0, true, "lag 0"},
                 {1, 2.0, false, "preview ahead of the frame"}};
    for (const auto& c : cases) {
        const RenderSnapshot preview = snapshotAt(2, c.previewScale);
        EXPECT_EQ(useInteractionPreview(preview, committed, frameContext(c.contextGeneration, 2.0)), c.expected)
            << c.why;
    }

    const RenderContext context = frameContext(2, 2.0);
    RenderSnapshot preview = snapshotAt(2, 2.0);
    ASSERT_TRUE(useInteractionPreview(preview, committed, context));
    preview.layerCacheSignature = QStringLiteral("other layers");
    EXPECT_FALSE(useInteractionPreview(preview, committed, context)) << "another signature";
    EXPECT_FALSE(useInteractionPreview(snapshotAt(1, 2.0), committed, context)) << "not newer than the commit";
    RenderSnapshot resized = snapshotAt(2, 2.0);
    resized.size = QSize(11, 10);
    EXPECT_FALSE(useInteractionPreview(resized, committed, context)) << "other size";
    EXPECT_FALSE(useInteractionPreview(RenderSnapshot(), RenderSnapshot(), context)) << "no preview";
    EXPECT_FALSE(useInteractionPreview(snapshotAt(2, 0.0), committed, context)) << "no scale";
}

TEST(FramePainting, PreviewSeedRules)
{
    const RenderContext context = frameContext(4, 2.0);
    EXPECT_TRUE(interactionPreviewNeedsSeed(RenderSnapshot(), context));
    RenderSnapshot preview = snapshotAt(4, 2.0);
    EXPECT_FALSE(interactionPreviewNeedsSeed(preview, context));
    RenderContext panned = context;
    panned.extent = GisExtent(3, 3, 13, 13);
    EXPECT_FALSE(interactionPreviewNeedsSeed(preview, panned)) << "a pan keeps the seed";
    EXPECT_TRUE(interactionPreviewNeedsSeed(preview, frameContext(5, 2.0)));
    RenderContext wider = context;
    wider.size = QSize(12, 10);
    EXPECT_TRUE(interactionPreviewNeedsSeed(preview, wider));
    RenderContext relayered = context;
    relayered.layerCacheSignature = QStringLiteral("changed");
    EXPECT_TRUE(interactionPreviewNeedsSeed(preview, relayered));
}

TEST(FramePainting, InteractionBox)
{
    QImage image = solid(20, 20, Qt::white);
    QPainter painter(&image);
    // Dragged backwards: the normalized rectangle between the corners.
    drawInteractionBox(painter, QPoint(15, 14), QPoint(5, 4), QColor(255, 0, 0, 255), QColor(0, 0, 255, 255));
    painter.end();
    EXPECT_EQ(image.pixel(5, 4), qRgb(0, 0, 255)) << "outline starts at the corner";
    EXPECT_EQ(image.pixel(10, 9), qRgb(255, 0, 0)) << "filled inside";
    EXPECT_NE(image.pixel(15, 9), qRgb(255, 255, 255)) << "the last column is inside";
    EXPECT_EQ(image.pixel(16, 9), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(4, 9), qRgb(255, 255, 255));
}

} // namespace
} // namespace Vantrel::Viewer::Rendering
