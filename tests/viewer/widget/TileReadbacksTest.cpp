// Finishing and draining GPU tile readbacks against a scripted device.
#include "support/viewer/draw/GisViewerDrawTestAccess.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/logging/LoggingMode.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/SkiaGpuRenderBackend.h"
#include "viewer/widget/TileReadbacks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Rendering;
using Access = GisViewerDrawTestAccess;
using Core::Common::Logger;
using Core::Common::LoggingMode;

// Answers from scripts, per handle: ready or not, pixels or a failure.
class ScriptedDevice : public TileReadbackDevice {
public:
    QHash<const void*, bool> ready;
    QHash<const void*, bool> succeeds;
    bool isAsyncReadbackReady(const SkiaGpuAsyncReadbackHandle& handle) const override
    {
        return ready.value(handle.get(), false);
    }
    bool waitForAsyncReadback(const SkiaGpuAsyncReadbackHandle& handle, QImage& result) override
    {
        if (!succeeds.value(handle.get(), false))
            return false;
        result = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
        result.fill(Qt::red);
        return true;
    }
};

struct Published {
    QRect rect;
    QString key;
    int index = -1;
    bool complete = false;
    QSize size;
};

class TileReadbacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousLog = Logger::logPath();
        Logger::setLogPath(dir.filePath(QStringLiteral("log.tsv")));
        Logger::setMode(LoggingMode::Verbose);
        viewer.resize(64, 64);
        context = viewer.createRenderContext(viewer.renderGeneration());
        context.metrics = std::make_shared<RenderMetrics>();
        timer.start();
        readbacks.viewer = &viewer;
        readbacks.context = &context;
        readbacks.jobTimer = &timer;
        readbacks.pending = &pending;
        readbacks.frameComplete = &frameComplete;
        readbacks.publish = [this](QImage image, const QRect& rect, const QString& key, int index, qint64,
                                   bool complete) { published.append({rect, key, index, complete, image.size()}); };
    }
    void TearDown() override
    {
        Logger::setMode(LoggingMode::None);
        Logger::setLogPath(previousLog);
    }
    // Queues one entry; its handle's scripts say whether it is ready and succeeds.
    void queue(int index, bool ready, bool succeeds)
    {
        PendingTileReadback entry;
        entry.image = std::make_shared<QImage>();
        entry.tileRect = QRect(index * 4, 0, 4, 4);
        entry.cacheKey = QStringLiteral("tile-%1").arg(index);
        entry.tileIndex = index;
        entry.queuedAtMs = 0;
        entry.pendingSinceMs = index == 0 ? 0 : 1;
        entry.externalComplete = index % 2 == 0;
        entry.readback = std::make_shared<SkiaGpuAsyncReadback>();
        device.ready.insert(entry.readback.get(), ready);
        device.succeeds.insert(entry.readback.get(), succeeds);
        pending.append(entry);
    }
    QString log() const
    {
        QFile f(dir.filePath(QStringLiteral("log.tsv")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    QString previousLog;
    GisViewer viewer;
    RenderContext context;
    QElapsedTimer timer;
    QList<PendingTileReadback> pending;
    bool frameComplete = true;
    TileReadbackContext readbacks;
    ScriptedDevice device;
    QList<Published> published;
};

TEST_F(TileReadbacksTest, IndexOutsideTheListChangesNothing)
{
    queue(0, true, true);
    const qsizetype before = log().size();
    finishQueuedTileReadback(readbacks, device, -1, QStringLiteral("ready-after-queue"));
    finishQueuedTileReadback(readbacks, device, 1, QStringLiteral("ready-after-queue"));
    EXPECT_EQ(pending.size(), 1);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(log().size(), before);
    EXPECT_EQ(context.metrics->gpuReadbackCompletedCount, 0);
}

TEST_F(TileReadbacksTest, ACurrentTileIsPublishedAndCounted)
{
    queue(0, true, true);
    queue(1, true, true);
    queue(2, true, true);
    finishQueuedTileReadback(readbacks, device, 1, QStringLiteral("pending-limit"));
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.front().index, 1);
    EXPECT_EQ(published.front().key, QStringLiteral("tile-1"));
    EXPECT_EQ(published.front().rect, QRect(4, 0, 4, 4));
    EXPECT_FALSE(published.front().complete);
    EXPECT_EQ(published.front().size, QSize(4, 4));
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].tileIndex, 0);
    EXPECT_EQ(pending[1].tileIndex, 2);
    EXPECT_EQ(context.metrics->gpuReadbackCompletedCount, 1);
    EXPECT_EQ(context.metrics->gpuReadbackPendingLimitDrainCount, 1);
    EXPECT_EQ(context.metrics->gpuReadbackPendingSampleCount, 1);
    EXPECT_TRUE(log().contains(QStringLiteral("tileIndex=1;elapsed=")));
    EXPECT_TRUE(log().contains(QStringLiteral("pendingBefore=3;pendingAfter=2;reason=pending-limit")));
}

TEST_F(TileReadbacksTest, AReadbackAfterTheGenerationMovedIsDiscarded)
{
    queue(0, true, true);
    Access::advanceGeneration(viewer);
    finishQueuedTileReadback(readbacks, device, 0, QStringLiteral("worker-finish"));
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(log().contains(QStringLiteral("tileIndex=0;reason=cancelled-after-readback")));
    EXPECT_EQ(context.metrics->gpuReadbackWorkerFinishDrainCount, 1);

    // Within the obsolete-preview tolerance, or for a preview, it is published.
    context.obsoletePreview = true;
    context.obsoletePreviewGap = 1;
    queue(1, true, true);
    finishQueuedTileReadback(readbacks, device, 0, QStringLiteral("ready-after-queue"));
    EXPECT_EQ(published.size(), 1);
    Access::advanceGeneration(viewer);
    context.preview = true;
    queue(2, true, true);
    finishQueuedTileReadback(readbacks, device, 0, QStringLiteral("ready-after-queue"));
    EXPECT_EQ(published.size(), 2);
}

TEST_F(TileReadbacksTest, AFailedReadbackKeepsThePreviousPixelsAndMarksTheFrameIncomplete)
{
    queue(0, true, false);
    finishQueuedTileReadback(readbacks, device, 0, QStringLiteral("ready-after-queue"));
    EXPECT_FALSE(frameComplete);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(context.metrics->gpuReadbackFailedCount, 1);
    EXPECT_EQ(context.metrics->gpuReadbackReadyDrainCount, 1);
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("tile.readback.failed")));
    EXPECT_TRUE(text.contains(QStringLiteral("tileIndex=0;reason=readback-failed-preserve-previous")));

    frameComplete = true;
    context.preview = true;
    queue(1, true, false);
    finishQueuedTileReadback(readbacks, device, 0, QStringLiteral("ready-after-queue"));
    EXPECT_TRUE(frameComplete);
}

TEST_F(TileReadbacksTest, DrainFinishesOnlyReadyEntriesInOrder)
{
    queue(0, false, true);
    queue(1, true, true);
    queue(2, true, true);
    queue(3, false, true);
    drainReadyTileReadbacks(readbacks, device, QStringLiteral("ready-after-queue"));
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published[0].index, 1);
    EXPECT_EQ(published[1].index, 2);
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].tileIndex, 0);
    EXPECT_EQ(pending[1].tileIndex, 3);
    EXPECT_EQ(context.metrics->gpuReadbackReadyDrainCount, 2);
}

TEST(SkiaGpuTileReadbackDeviceTest, TheUnavailableBackEndNeverReadsBack)
{
    SkiaGpuRenderBackend backend;
    SkiaGpuTileReadbackDevice device(backend);
    const auto handle = std::make_shared<SkiaGpuAsyncReadback>();
    QImage image;
    EXPECT_FALSE(device.isAsyncReadbackReady(handle));
    EXPECT_FALSE(device.waitForAsyncReadback(handle, image));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
