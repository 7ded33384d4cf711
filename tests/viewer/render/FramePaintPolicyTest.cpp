// The decisions of one painted frame, as tables.
#include "viewer/render/FramePaintPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Vantrel::Viewer::Rendering {
namespace {

TEST(FramePaintPolicy, PolicyText)
{
    EXPECT_EQ(framePreviewPolicyText(true, true), QStringLiteral("matched"));
    EXPECT_EQ(framePreviewPolicyText(true, false), QStringLiteral("matched"));
    EXPECT_EQ(framePreviewPolicyText(false, true), QStringLiteral("file_raster_tilegrid"));
    EXPECT_EQ(framePreviewPolicyText(false, false), QStringLiteral("transformed"));
}

TEST(FramePaintPolicy, TileGridPreviewOnlyForOneFileRasterAlone)
{
    const struct {
        bool fileRaster;
        bool other;
        int entries;
        bool expected;
    } cases[] = {{true, false, 1, true},  {true, true, 1, false}, {true, false, 2, false},
                 {true, false, 0, false}, {false, false, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(useFileRasterTileGridPreview(c.fileRaster, c.other, c.entries), c.expected)
            << c.fileRaster << c.other << c.entries;
}

TEST(FramePaintPolicy, SnapshotBeneathRasterPreviewUntilComplete)
{
    const struct {
        RasterTilePreviewStats stats;
        bool rendering;
        bool expected;
    } cases[] = {{{1, 4, 4, 0}, false, false}, {{0, 4, 4, 0}, false, true}, {{1, 0, 0, 0}, false, true},
                 {{1, 4, 3, 1}, false, true},  {{1, 4, 4, 0}, true, true}};
    for (const auto& c : cases)
        EXPECT_EQ(drawSnapshotBeneathRasterPreview(c.stats, c.rendering), c.expected);
}

TEST(FramePaintPolicy, StaleFrameRequestsRenderUnlessHeldBack)
{
    EXPECT_FALSE(frameRequestsRender(true, {}));
    EXPECT_TRUE(frameRequestsRender(false, {}));
    for (int blocker = 0; blocker < 4; ++blocker) {
        FrameRenderBlockers b;
        b.suppressed = blocker == 0;
        b.interacting = blocker == 1;
        b.waitingExternalTiles = blocker == 2;
        b.renderInProgress = blocker == 3;
        EXPECT_FALSE(frameRequestsRender(false, b)) << blocker;
    }
}

SnapshotDrawInput drawInput(double contextScale, double snapshotScale, bool fileRaster)
{
    SnapshotDrawInput input;
    input.contextScale = contextScale;
    input.snapshotScale = snapshotScale;
    input.contextTarget = QRect(0, 0, 100, 50);
    input.target = QRectF(0, 0, 100 * contextScale / snapshotScale, 50 * contextScale / snapshotScale);
    input.fileRasterVisible = fileRaster;
    input.idle = true;
    input.sameGeneration = true;
    return input;
}

TEST(FramePaintPolicy, ClassificationWithoutFileRaster)
{
    const struct {
        double contextScale;
        double snapshotScale;
        const char* mode;
        double drift;
    } cases[] = {{4.5, 1.0, "transformed", 4.5},
                 {1.0, 4.5, "transformed", 4.5},
                 {4.6, 1.0, "transformed_unclamped", 4.6},
                 {1.0, 5.0, "transformed_unclamped", 5.0},
                 {1.0, 1.0, "transformed", 1.0}};
    for (const auto& c : cases) {
        const SnapshotDrawClassification result = classifySnapshotDraw(drawInput(c.contextScale, c.snapshotScale, false));
        EXPECT_EQ(result.mode, QString::fromLatin1(c.mode)) << c.contextScale << "/" << c.snapshotScale;
        EXPECT_DOUBLE_EQ(result.scaleDrift, c.drift);
        EXPECT_DOUBLE_EQ(result.scaleRatio, c.contextScale / c.snapshotScale);
    }
}

TEST(FramePaintPolicy, ClassificationWithFileRaster)
{
    // Ratios exactly at 0.98 and 1.02 stay plain transforms.
    for (const double ratio : {0.98, 1.02, 1.0})
        EXPECT_EQ(classifySnapshotDraw(drawInput(ratio, 1.0, true)).mode, QStringLiteral("transformed")) << ratio;
    for (const double ratio : {0.97, 1.03, 4.0})
        EXPECT_EQ(classifySnapshotDraw(drawInput(ratio, 1.0, true)).mode,
                  QStringLiteral("transformed_scale_placeholder"))
            << ratio;

    // Target to context rectangle: exactly 8 and 0.15 are in range.
    const struct {
        QRectF target;
        const char* mode;
    } sizes[] = {{QRectF(0, 0, 800, 50), "transformed"},
                 {QRectF(0, 0, 100, 400), "transformed"},
                 {QRectF(0, 0, 15, 50), "transformed"},
                 {QRectF(0, 0, 801, 50), "transformed_ratio_out_of_range"},
                 {QRectF(0, 0, 100, 401), "transformed_ratio_out_of_range"},
                 {QRectF(0, 0, 14.9, 50), "transformed_ratio_out_of_range"},
                 {QRectF(0, 0, 100, 7.4), "transformed_ratio_out_of_range"}};
    for (const auto& s : sizes) {
        SnapshotDrawInput input = drawInput(1.0, 1.0, true);
        input.target = s.target;
        EXPECT_EQ(classifySnapshotDraw(input).mode, QString::fromLatin1(s.mode)) << s.target.width();
    }

    // Only an idle viewer drawing the snapshot of its own generation classifies.
    SnapshotDrawInput busy = drawInput(3.0, 1.0, true);
    busy.idle = false;
    EXPECT_EQ(classifySnapshotDraw(busy).mode, QStringLiteral("transformed"));
    SnapshotDrawInput older = drawInput(3.0, 1.0, true);
    older.sameGeneration = false;
    EXPECT_EQ(classifySnapshotDraw(older).mode, QStringLiteral("transformed"));
    SnapshotDrawInput emptyTarget = drawInput(3.0, 1.0, true);
    emptyTarget.contextTarget = QRect();
    EXPECT_EQ(classifySnapshotDraw(emptyTarget).mode, QStringLiteral("transformed"));
    // A large drift with a file raster visible is never "unclamped".
    SnapshotDrawInput far = drawInput(9.0, 1.0, true);
    far.idle = false;
    EXPECT_EQ(classifySnapshotDraw(far).mode, QStringLiteral("transformed"));
}

TEST(FramePaintPolicy, ClassificationOfUnusableRatios)
{
    SnapshotDrawInput input = drawInput(1.0, 1.0, false);
    input.contextScale = 0.0;
    EXPECT_EQ(classifySnapshotDraw(input).scaleDrift, 0.0);
    input.contextScale = std::numeric_limits<double>::infinity();
    EXPECT_EQ(classifySnapshotDraw(input).mode, QStringLiteral("transformed"));
}

TEST(FramePaintPolicy, FrameRate)
{
    int frames = 0;
    double fps = 12.5;
    // 499 ms after the last update: counted, rate kept.
    EXPECT_FALSE(countFpsFrame(frames, fps, 499));
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(fps, 12.5);
    frames = 0;
    for (int i = 0; i < 29; ++i)
        EXPECT_FALSE(countFpsFrame(frames, fps, 100 + i));
    EXPECT_TRUE(countFpsFrame(frames, fps, 500));
    EXPECT_DOUBLE_EQ(fps, 60.0);
    EXPECT_EQ(frames, 0);
}

} // namespace
} // namespace Vantrel::Viewer::Rendering
