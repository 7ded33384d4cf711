// Painting the viewer's frames from its snapshots, on images.
#include "../draw/DrawTestSupport.h"
#include "support/viewer/render/GisViewerPaintTestAccess.h"
#include "../render/RenderLogReader.h"

#include "viewer/render/FramePainting.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerPaintTestAccess;
using Rendering::RenderContext;
using Rendering::RenderSnapshot;
using Rendering::RenderTile;

const QColor background(10, 20, 30);

class GisViewerFramePaintingTest : public VerboseLogTest {
protected:
    void SetUp() override
    {
        VerboseLogTest::SetUp();
        viewer.resize(200, 100);
        viewer.setMapBackgroundColor(background);
        viewer.addLayer(filledPolygonLayer(rectRing(20, 20, 90, 80), "#c03020"));
        viewer.addLayer(filledPolygonLayer(rectRing(60, 10, 180, 50), "#2050d0"));
        viewer.setViewExtent(GisExtent(0, 0, 200, 100));
        QObject::connect(&viewer, &GisViewer::beforePaint, [this] { emitted.append(QStringLiteral("before")); });
        QObject::connect(&viewer, &GisViewer::paintEventOccurred,
                         [this] { emitted.append(QStringLiteral("paint")); });
        QObject::connect(&viewer, &GisViewer::afterPaint, [this] { emitted.append(QStringLiteral("after")); });
        QObject::connect(&viewer, &GisViewer::frameRendered, [this] { emitted.append(QStringLiteral("frame")); });
    }

    QList<LogRecord> steps(const char* step) const
    {
        QList<LogRecord> out;
        for (const LogRecord& r : recordsOf(records(), QStringLiteral("viewer.render.step"))) {
            if (r.value("step") == QLatin1String(step))
                out.append(r);
        }
        return out;
    }
    bool renderRequested() const
    {
        return !steps("render.graph").isEmpty() || !steps("job.request").isEmpty()
            || !steps("job.request.suppressed").isEmpty();
    }

    GisViewer viewer;
    QStringList emitted;
};

TEST_F(GisViewerFramePaintingTest, CommittedFrameFollowsPanAndZoom)
{
    viewer.updateRenderSnapshotImmediately();
    const QImage committed = Access::committed(viewer).image;
    ASSERT_FALSE(committed.isNull());
    ASSERT_EQ(committed.size(), QSize(200, 100));
    ASSERT_EQ(Access::committed(viewer).scale, 1.0);
    Access::setSuppressed(viewer, true);

    // Pan by (30, -20) pixels, then zoom by 1.5 about the centre.
    viewer.setViewExtent(GisExtent(-30, -20, 170, 80));
    viewer.zoomAtPoint(QPoint(100, 50), 1.5);
    const QImage painted = Access::paint(viewer);

    const QPointF centre(100, 50);
    const QPointF topLeft = centre + (QPointF(30, -20) - centre) * 1.5;
    QImage reference = Rendering::createFrameImage(QSize(200, 100), background);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(topLeft, QSizeF(300, 150)), committed);
    }
    EXPECT_EQ(differingPixels(painted, reference, 1), 0);

    const QList<LogRecord> draws = steps("snapshot.preview.draw");
    ASSERT_EQ(draws.size(), 1);
    const LogRecord& detail = draws[0];
    const QStringList target = detail.value("targetF").split(QLatin1Char(','));
    ASSERT_EQ(target.size(), 4);
    const double expectedTarget[] = {-5, -55, 300, 150};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(target[i].toDouble(), expectedTarget[i], 1e-9) << i;
    EXPECT_NEAR(detail.value("scaleRatio").toDouble(), 1.5, 1e-12);
    EXPECT_NEAR(detail.value("scaleDrift").toDouble(), 1.5, 1e-12);
    EXPECT_EQ(detail.value("maxScaleDrift"), QStringLiteral("4.5"));
    EXPECT_EQ(detail.value("holdEnabled"), QStringLiteral("false"));
    EXPECT_EQ(detail.value("holdScaleDrift"), QStringLiteral("8"));
    EXPECT_EQ(detail.value("mode"), QStringLiteral("transformed"));
    EXPECT_EQ(detail.value("source"), QStringLiteral("last_full"));
    EXPECT_EQ(detail.value("snapshotPadding"), QStringLiteral("0,0"));
}

TEST_F(GisViewerFramePaintingTest, MatchingSnapshotIsDrawnAsItIs)
{
    viewer.updateRenderSnapshotImmediately();
    const QImage painted = Access::paint(viewer);
    EXPECT_EQ(differingPixels(painted, Access::committed(viewer).image, 0), 0);
    const QList<LogRecord> frames = steps("paint.frame");
    ASSERT_EQ(frames.size(), 1);
    const LogRecord& detail = frames[0];
    EXPECT_EQ(frames[0].value("elapsed_ms"), QStringLiteral("-1"));
    EXPECT_EQ(detail.value("snapshotMatches"), QStringLiteral("1"));
    EXPECT_EQ(detail.value("previewPolicy"), QStringLiteral("matched"));
    EXPECT_EQ(detail.value("lastSnapshotSize"), QStringLiteral("200x100"));
    EXPECT_EQ(detail.value("lastSnapshotExtent"), QStringLiteral("0,0,200,100"));
    EXPECT_EQ(detail.value("rasterLayerVisible"), QStringLiteral("0"));
    EXPECT_EQ(detail.value("rasterPreviewLayers"), QStringLiteral("0"));
    EXPECT_TRUE(steps("snapshot.preview.draw").isEmpty());
    EXPECT_FALSE(renderRequested());
    EXPECT_EQ(emitted, names({"before", "paint", "after", "frame"}));
}

TEST_F(GisViewerFramePaintingTest, ResizedFrameIsTransformedAndAsksForARender)
{
    viewer.updateRenderSnapshotImmediately();
    const int committedGeneration = Access::committed(viewer).generation;
    viewer.resize(220, 100);
    ASSERT_EQ(viewer.renderGeneration(), committedGeneration);
    // The render this frame asks for must not replace the snapshot under the test.
    Access::paint(viewer);
    const QList<LogRecord> frames = steps("paint.frame");
    ASSERT_EQ(frames.size(), 1);
    const LogRecord& detail = frames[0];
    EXPECT_EQ(detail.value("snapshotMatches"), QStringLiteral("0"));
    EXPECT_EQ(detail.value("previewPolicy"), QStringLiteral("transformed"));
    EXPECT_EQ(detail.value("lastSnapshotGeneration"), QString::number(committedGeneration));
    EXPECT_TRUE(renderRequested());
    EXPECT_EQ(steps("snapshot.preview.draw").size(), 1);
}

TEST_F(GisViewerFramePaintingTest, HeldBackFramesDoNotAskForARender)
{
    viewer.updateRenderSnapshotImmediately();
    viewer.resize(220, 100);
    const struct {
        void (*set)(GisViewer&, bool);
        const char* key;
    } blockers[] = {{Access::setSuppressed, nullptr},
                    {Access::setInteracting, "interacting"},
                    {Access::setWaitingExternalTiles, "waitingExternalTiles"},
                    {Access::setRenderInProgress, "renderInProgress"}};
    int frames = 0;
    for (const auto& b : blockers) {
        b.set(viewer, true);
        Access::paint(viewer);
        b.set(viewer, false);
        ++frames;
        const QList<LogRecord> painted = steps("paint.frame");
        ASSERT_EQ(painted.size(), frames);
        if (b.key) {
            EXPECT_EQ(painted.last().value(QString::fromLatin1(b.key)), QStringLiteral("1"));
        }
        EXPECT_FALSE(renderRequested()) << frames;
    }
}

TEST_F(GisViewerFramePaintingTest, EmptyFrameExtentPaintsTheBackgroundOnly)
{
    GisViewer empty;
    empty.resize(40, 30);
    empty.setMapBackgroundColor(background);
    QStringList seen;
    QObject::connect(&empty, &GisViewer::frameRendered, [&] { seen.append(QStringLiteral("frame")); });
    QObject::connect(&empty, &GisViewer::afterPaint, [&] { seen.append(QStringLiteral("after")); });
    const QImage painted = Access::paint(empty);
    EXPECT_EQ(differingPixels(painted, Rendering::createFrameImage(QSize(40, 30), background), 0), 0);
    EXPECT_TRUE(steps("paint.frame").isEmpty());
    EXPECT_FALSE(renderRequested());
    EXPECT_EQ(seen, names({"after", "frame"}));
}

TEST_F(GisViewerFramePaintingTest, WithoutSnapshotTheFrameShowsProgressiveTiles)
{
    const int g = viewer.renderGeneration();
    Access::setRenderInProgress(viewer, true);
    RenderTile current{QRect(10, 10, 20, 20), Rendering::createFrameImage(QSize(20, 20), Qt::green), g, 0};
    RenderTile older{QRect(40, 10, 20, 20), Rendering::createFrameImage(QSize(20, 20), Qt::red), g - 1, 0};
    RenderTile preview{QRect(70, 10, 20, 20), Rendering::createFrameImage(QSize(20, 20), Qt::red), g, 1};
    Access::tiles(viewer) = {current, older, preview};
    const QImage painted = Access::paint(viewer);
    EXPECT_EQ(painted.pixel(15, 15), QColor(Qt::green).rgb());
    EXPECT_EQ(painted.pixel(45, 15), background.rgb());
    EXPECT_EQ(painted.pixel(75, 15), background.rgb());
    EXPECT_EQ(painted.pixel(5, 5), background.rgb());
    EXPECT_EQ(steps("paint.frame").last().value("renderTiles"), QStringLiteral("3"));
}

TEST_F(GisViewerFramePaintingTest, DraggedBoxesAreDrawnOverTheMap)
{
    Access::setRenderInProgress(viewer, true);
    Access::setZoomBox(viewer, QPoint(10, 10), QPoint(50, 50));
    Access::setSelectionBox(viewer, QPoint(120, 60), QPoint(100, 20));
    const QImage painted = Access::paint(viewer);
    QImage expected = Rendering::createFrameImage(viewer.size(), background);
    {
        QPainter painter(&expected);
        Rendering::drawInteractionBox(painter, QPoint(10, 10), QPoint(50, 50), QColor(80, 160, 255, 24),
                                      QColor(20, 90, 220, 255));
        Rendering::drawInteractionBox(painter, QPoint(120, 60), QPoint(100, 20), QColor(255, 64, 64, 28),
                                      QColor(220, 30, 30, 255));
    }
    EXPECT_EQ(differingPixels(painted, expected, 0), 0);
    EXPECT_NE(painted.pixel(30, 30), background.rgb());
    EXPECT_NE(painted.pixel(110, 40), background.rgb());
}

TEST_F(GisViewerFramePaintingTest, InteractionPreviewIsChosenByLagAndSignature)
{
    viewer.updateRenderSnapshotImmediately();
    Access::setSuppressed(viewer, true);
    const RenderContext seedContext = Access::context(viewer);
    Access::advanceGeneration(viewer);
    RenderContext previewContext = Access::context(viewer);
    // The preview gets one green tile over the seeded committed frame.
    const RenderTile tile{QRect(0, 0, 10, 10), Rendering::createFrameImage(QSize(10, 10), Qt::green),
                          previewContext.generation, 0};
    Access::updatePreview(viewer, previewContext, tile);
    ASSERT_EQ(Access::preview(viewer).generation, previewContext.generation);
    ASSERT_EQ(Access::preview(viewer).image.pixel(5, 5), QColor(Qt::green).rgb());

    // Three generations behind: still drawn.
    for (int i = 0; i < 3; ++i)
        Access::advanceGeneration(viewer);
    QImage painted = Access::paint(viewer);
    EXPECT_EQ(painted.pixel(5, 5), QColor(Qt::green).rgb());
    EXPECT_EQ(steps("snapshot.preview.draw").last().value("source"),
              QStringLiteral("interaction_progressive"));

    // Four behind at the same scale as the committed frame: not strictly better.
    Access::advanceGeneration(viewer);
    painted = Access::paint(viewer);
    EXPECT_NE(painted.pixel(5, 5), QColor(Qt::green).rgb());
    EXPECT_EQ(steps("snapshot.preview.draw").last().value("source"),
              QStringLiteral("last_full"));

    // Another layer signature: never the preview.
    for (int i = 0; i < 4; ++i)
        Access::advanceGeneration(viewer);
    Access::preview(viewer).generation = viewer.renderGeneration();
    Access::preview(viewer).layerCacheSignature = QStringLiteral("other layers");
    Access::paint(viewer);
    EXPECT_EQ(steps("snapshot.preview.draw").last().value("source"),
              QStringLiteral("last_full"));
    (void)seedContext;
}

TEST_F(GisViewerFramePaintingTest, PreviewIsSeededFromTheCommittedFrame)
{
    viewer.updateRenderSnapshotImmediately();
    const RenderSnapshot committed = Access::committed(viewer);
    // A pan of 10 pixels to the left, one generation on.
    viewer.setViewExtent(GisExtent(10, 0, 210, 100));
    const RenderContext context = Access::context(viewer);
    const RenderTile tile{QRect(100, 50, 10, 10), Rendering::createFrameImage(QSize(10, 10), Qt::green),
                          context.generation, 0};
    Access::updatePreview(viewer, context, tile);
    const RenderSnapshot& preview = Access::preview(viewer);
    ASSERT_FALSE(preview.image.isNull());
    EXPECT_EQ(preview.generation, context.generation);
    EXPECT_EQ(preview.extent.xMin(), 10.0);
    // The committed frame moved left by 10 pixels, background on the right.
    EXPECT_EQ(preview.image.pixel(40, 50), committed.image.pixel(50, 50));
    EXPECT_EQ(preview.image.pixel(195, 50), background.rgb());
    EXPECT_EQ(preview.image.pixel(105, 55), QColor(Qt::green).rgb());
    EXPECT_TRUE(Access::tiles(viewer).isEmpty());

    const QList<LogRecord> starts = steps("snapshot.preview.progressive.start");
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].value("seedGeneration"),
              QString::number(committed.generation));
    EXPECT_EQ(starts[0].value("snapshotSize"), QStringLiteral("200x100"));
    const QList<LogRecord> tiles = steps("snapshot.preview.tile");
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0].keys(),
              names({"generation", "step", "elapsed_ms", "tile", "currentGeneration", "previewSnapshotGeneration"}));
    EXPECT_EQ(tiles[0].value("tile"), QStringLiteral("100,50,10,10"));
    EXPECT_EQ(tiles[0].value("currentGeneration"), QString::number(context.generation));
    EXPECT_EQ(tiles[0].value("previewSnapshotGeneration"), QString::number(context.generation));
    EXPECT_TRUE(steps("snapshot.preview.draw").isEmpty()) << "seeding is not logged as a draw";

    // A second tile of the same generation draws into the same preview.
    const RenderTile second{QRect(0, 0, 10, 10), Rendering::createFrameImage(QSize(10, 10), Qt::blue),
                            context.generation, 0};
    Access::updatePreview(viewer, context, second);
    EXPECT_EQ(steps("snapshot.preview.progressive.start").size(), 1);
    EXPECT_EQ(Access::preview(viewer).image.pixel(105, 55), QColor(Qt::green).rgb());
    EXPECT_EQ(Access::preview(viewer).image.pixel(5, 5), QColor(Qt::blue).rgb());

    // Without a committed frame the seed is the background; nothing for a null tile or empty size.
    Access::committed(viewer) = RenderSnapshot();
    Access::advanceGeneration(viewer);
    const RenderContext next = Access::context(viewer);
    Access::updatePreview(viewer, next, RenderTile{QRect(0, 0, 4, 4), QImage(), next.generation, 0});
    EXPECT_EQ(Access::preview(viewer).generation, context.generation);
    RenderContext noSize = next;
    noSize.size = QSize();
    Access::updatePreview(viewer, noSize, second);
    EXPECT_EQ(Access::preview(viewer).generation, context.generation);
    Access::updatePreview(viewer, next, second);
    EXPECT_EQ(Access::preview(viewer).image.pixel(150, 50), background.rgb());
    EXPECT_EQ(steps("snapshot.preview.progressive.start").last().value("seedGeneration"),
              QStringLiteral("-1"));
}

TEST_F(GisViewerFramePaintingTest, StoreRenderTileReplacesByRectangle)
{
    const RenderTile first{QRect(0, 0, 8, 8), Rendering::createFrameImage(QSize(8, 8), Qt::red), 1, 0};
    const RenderTile later{QRect(0, 0, 8, 8), Rendering::createFrameImage(QSize(8, 8), Qt::blue), 2, 0};
    Access::storeRenderTile(viewer, first);
    Access::storeRenderTile(viewer, later);
    ASSERT_EQ(Access::tiles(viewer).size(), 1);
    EXPECT_EQ(Access::tiles(viewer)[0].generation, 2);
    EXPECT_EQ(Access::tiles(viewer)[0].image.pixel(0, 0), QColor(Qt::blue).rgb());
}

TEST_F(GisViewerFramePaintingTest, ProgressiveTilesOfTheCurrentFrame)
{
    const RenderContext context = Access::context(viewer);
    const RenderTile first{QRect(0, 0, 10, 10), Rendering::createFrameImage(QSize(10, 10), Qt::green),
                           context.generation, 0};
    const RenderTile later{QRect(0, 0, 10, 10), Rendering::createFrameImage(QSize(10, 10), Qt::blue),
                           context.generation, 0};
    Access::storeProgressive(viewer, context, first);
    Access::storeProgressive(viewer, context, later);
    ASSERT_EQ(Access::tiles(viewer).size(), 1);
    EXPECT_EQ(Access::tiles(viewer)[0].image.pixel(0, 0), QColor(Qt::blue).rgb());
    EXPECT_EQ(Access::preview(viewer).generation, context.generation);
    EXPECT_EQ(Access::preview(viewer).image.pixel(5, 5), QColor(Qt::blue).rgb());
    EXPECT_EQ(steps("snapshot.preview.tile").size(), 2);

    // A tile without an image is dropped without a word.
    Access::storeProgressive(viewer, context, RenderTile{QRect(20, 0, 10, 10), QImage(), context.generation, 0});
    EXPECT_EQ(Access::tiles(viewer).size(), 1);
    EXPECT_EQ(steps("snapshot.preview.tile").size(), 2);
    EXPECT_TRUE(steps("snapshot.preview.tile.discard").isEmpty());
}

TEST_F(GisViewerFramePaintingTest, ObsoleteProgressiveTiles)
{
    RenderContext context = Access::context(viewer);
    context.obsoletePreview = true;
    context.obsoletePreviewGap = 2;
    Access::advanceGeneration(viewer);
    // Within the tolerated lag: the preview takes it, the tile list does not.
    const RenderTile tile{QRect(30, 20, 10, 10), Rendering::createFrameImage(QSize(10, 10), Qt::green),
                          context.generation, 0};
    Access::storeProgressive(viewer, context, tile);
    EXPECT_TRUE(Access::tiles(viewer).isEmpty());
    EXPECT_EQ(Access::preview(viewer).generation, context.generation);
    EXPECT_EQ(Access::preview(viewer).image.pixel(35, 25), QColor(Qt::green).rgb());

    // Beyond it: discarded with its event.
    Access::advanceGeneration(viewer);
    Access::advanceGeneration(viewer);
    Access::preview(viewer) = RenderSnapshot();
    Access::storeProgressive(viewer, context, tile);
    EXPECT_TRUE(Access::tiles(viewer).isEmpty());
    EXPECT_TRUE(Access::preview(viewer).image.isNull());
    const QList<LogRecord> discards = steps("snapshot.preview.tile.discard");
    ASSERT_EQ(discards.size(), 1);
    EXPECT_EQ(discards[0].value("generation"), QString::number(context.generation));
    EXPECT_EQ(discards[0].value("reason"), QStringLiteral("obsolete-not-usable"));
    EXPECT_EQ(discards[0].value("currentGeneration"), QString::number(viewer.renderGeneration()));
    EXPECT_EQ(discards[0].value("tile"), QStringLiteral("30,20,10,10"));

    // A context that does not allow obsolete previews is discarded at a lag of one.
    RenderContext strict = Access::context(viewer);
    Access::advanceGeneration(viewer);
    Access::storeProgressive(viewer, strict, tile);
    EXPECT_EQ(steps("snapshot.preview.tile.discard").size(), 2);
}

TEST_F(GisViewerFramePaintingTest, CommitComposesTheFinalTilesOfItsGeneration)
{
    const RenderContext context = Access::context(viewer);
    const int g = context.generation;
    Access::preview(viewer).generation = g;
    Access::tiles(viewer) = {
        RenderTile{QRect(0, 0, 100, 100), Rendering::createFrameImage(QSize(100, 100), Qt::green), g, 0},
        RenderTile{QRect(100, 0, 100, 100), Rendering::createFrameImage(QSize(100, 100), Qt::red), g - 1, 0},
        RenderTile{QRect(100, 0, 50, 50), Rendering::createFrameImage(QSize(50, 50), Qt::red), g, 1},
        RenderTile{QRect(150, 0, 50, 50), QImage(), g, 0}};
    Access::commit(viewer, context);
    const RenderSnapshot& s = Access::committed(viewer);
    ASSERT_EQ(s.image.size(), QSize(200, 100));
    EXPECT_EQ(s.image.pixel(50, 50), QColor(Qt::green).rgb());
    EXPECT_EQ(s.image.pixel(120, 20), background.rgb());
    EXPECT_EQ(s.image.pixel(170, 20), background.rgb());
    EXPECT_EQ(s.generation, g);
    EXPECT_EQ(s.scale, context.scale);
    EXPECT_EQ(s.layerCacheSignature, context.layerCacheSignature);
    EXPECT_TRUE(Access::preview(viewer).image.isNull());
    EXPECT_EQ(Access::preview(viewer).generation, -1);
    const QList<LogRecord> commits = steps("snapshot.commit");
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0].value("tiles"), QStringLiteral("4"));
    EXPECT_EQ(commits[0].value("snapshotSize"), QStringLiteral("200x100"));
    EXPECT_EQ(commits[0].value("snapshotExtent"), QStringLiteral("0,0,200,100"));
    EXPECT_EQ(commits[0].value("snapshotPadding"), QStringLiteral("0,0"));

    // The committed frame is what the next frame shows as it is.
    EXPECT_EQ(differingPixels(Access::paint(viewer), s.image, 0), 0);

    // An empty size commits nothing and writes nothing.
    RenderContext empty = context;
    empty.size = QSize(0, 100);
    Access::commit(viewer, empty);
    EXPECT_EQ(Access::committed(viewer).size, QSize(200, 100));
    EXPECT_EQ(steps("snapshot.commit").size(), 1);
}

TEST_F(GisViewerFramePaintingTest, ImmediateCommit)
{
    Access::preview(viewer).generation = 99;
    viewer.updateRenderSnapshotImmediately();
    const RenderSnapshot& s = Access::committed(viewer);
    ASSERT_FALSE(s.image.isNull());
    EXPECT_EQ(s.generation, viewer.renderGeneration());
    EXPECT_EQ(s.size, QSize(200, 100));
    EXPECT_EQ(s.image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(s.layerCacheSignature, Access::context(viewer).layerCacheSignature);
    EXPECT_EQ(Access::preview(viewer).generation, -1);
    // The map: the red square's inside, the blue band's inside, the background.
    EXPECT_EQ(s.image.pixel(30, 60), QColor(0xc0, 0x30, 0x20).rgb());
    EXPECT_EQ(s.image.pixel(150, 70), QColor(0x20, 0x50, 0xd0).rgb());
    EXPECT_EQ(s.image.pixel(5, 5), background.rgb());
    const QList<LogRecord> commits = steps("snapshot.immediate");
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits[0].value("snapshotSize"), QStringLiteral("200x100"));
    EXPECT_EQ(commits[0].value("snapshotScale"), QStringLiteral("1"));

    // Nothing left to draw: both snapshots go.
    viewer.resize(0, 0);
    viewer.updateRenderSnapshotImmediately();
    EXPECT_TRUE(Access::committed(viewer).image.isNull());
    EXPECT_EQ(Access::committed(viewer).generation, -1);
    EXPECT_EQ(steps("snapshot.immediate").size(), 1);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
