#include "ImageryStreamFixture.h"

#include "support/EventWait.h"

#include "viewer3d/imagery/ImageryDetailPlanning.h"
#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <limits>

using Vantrel3D::ImageryGpuTile;
using Vantrel3D::ImageryStream;

namespace {

const QRect imageryStreamBaseSource(0, 0, 1500, 1200);
const QSize imageryStreamBaseSize(150, 120);

ImageryGpuTile imageryStreamTile(QColor colour)
{
    ImageryGpuTile tile;
    tile.atlas = QImage(8, 8, QImage::Format_RGBA8888);
    tile.atlas.fill(colour);
    tile.source = QRectF(0, 0, 8, 8);
    return tile;
}

// A job as the scheduler would have submitted it for the current view.
std::shared_ptr<ImageryStream::Job> imageryStreamInjectedJob(ImageryStreamFixture& f)
{
    auto job = std::make_shared<ImageryStream::Job>();
    job->sceneRevision = f.stream().sceneRevision;
    job->viewProjection = f.viewport.viewProjection();
    job->heightScale = f.viewport.display.heightScale;
    job->swapchainSize = f.viewport.imagery.gpuDetail ? f.viewport.swapChainImageSize() : QSize();
    job->gpuDetail = f.viewport.imagery.gpuDetail;
    job->plan.source = imageryStreamBaseSource;
    job->plan.output = imageryStreamBaseSource.size();
    f.stream().job = job;
    return job;
}

} // namespace

TEST(ImageryStream, ConstructionFillsTheReservationSlot)
{
    ImageryStreamFixture f;
    ImageryStream& s = f.stream();
    EXPECT_EQ(s.pool.maxThreadCount(), 1);
    EXPECT_EQ(s.timer.interval(), 250);
    EXPECT_EQ(s.cpuCap, 268435456u);
    EXPECT_EQ(s.compositeCache.capacity(), 67108864u);
    EXPECT_EQ(s.sceneRevision, 0xFFFFFFFFu);
    EXPECT_TRUE(s.lastGpuDetail);
    EXPECT_FALSE(s.settled);
    // Both caches, nothing in use.
    EXPECT_EQ(f.viewport.imageryCpuReservationBytes(), 134217728u);
    f.session.reset();
    EXPECT_EQ(f.viewport.imageryCpuReservationBytes(), 0u);
    EXPECT_FALSE(f.viewport.imagery.closeHook);
}

TEST(ImageryStream, MovingCameraNeverSubmitsAndTheThirdStillTickPlans)
{
    ImageryStreamFixture f;
    f.viewport.imagery.gpuDetail = false;
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), imageryStreamBaseSource, imageryStreamBaseSize);
    // Pause instead of running the job: planning is what is counted.
    f.session->setPreparationMemoryHooks([] { return std::optional<std::uint64_t>(0); }, {});
    ImageryStream& s = f.stream();
    for (int i = 0; i < 12; ++i) {
        f.viewport.camera.state.yaw += 3.0f;
        s.tick();
    }
    EXPECT_EQ(s.pauses, 0u);
    EXPECT_FALSE(s.job);
    // The camera stops here.
    f.viewport.camera.state.yaw += 3.0f;
    s.tick(); // records the camera
    EXPECT_EQ(s.pauses, 0u);
    s.tick(); // settles
    EXPECT_EQ(s.pauses, 0u);
    s.tick(); // plans
    EXPECT_EQ(s.pauses, 1u);
    EXPECT_EQ(s.lastPlanSource, imageryStreamBaseSource);
    EXPECT_EQ(s.lastPlanOutput, QSize(1500, 1200));
}

TEST(ImageryStream, LiveHoldMakesTicksDoNothing)
{
    ImageryStreamFixture f;
    f.viewport.imagery.gpuDetail = false;
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), imageryStreamBaseSource, imageryStreamBaseSize);
    f.session->setPreparationMemoryHooks([] { return std::optional<std::uint64_t>(0); }, {});
    ImageryStream& s = f.stream();
    {
        const std::shared_ptr<void> hold = f.session->holdForSceneLoad();
        for (int i = 0; i < 5; ++i)
            s.tick();
        // Not even the camera or the scene was recorded.
        EXPECT_TRUE(s.lastViewProjection.isIdentity());
        EXPECT_EQ(s.sceneRevision, 0xFFFFFFFFu);
        EXPECT_EQ(s.pauses, 0u);
    }
    f.settleAndPlan();
    EXPECT_EQ(s.pauses, 1u);
}

TEST(ImageryStream, CpuJobIsInstalledAndNotResubmitted)
{
    const QString raster = imageryStreamRaster();
    ASSERT_FALSE(raster.isEmpty());
    ImageryStreamFixture f;
    f.viewport.imagery.gpuDetail = false;
    f.installScene(raster, imageryStreamBaseSource, imageryStreamBaseSize);
    std::uint64_t reserved = 0;
    f.session->setPreparationMemoryHooks({}, [&reserved](std::uint64_t bytes) {
        reserved = bytes;
        return std::make_shared<int>(0);
    });
    ImageryStream& s = f.stream();
    f.settleAndPlan();
    ASSERT_TRUE(s.job);
    EXPECT_EQ(s.submittedJobs, 1u);
    EXPECT_EQ(s.job->plan.source, imageryStreamBaseSource);
    EXPECT_EQ(s.job->plan.output, QSize(1500, 1200));
    // Required bytes plus the tile cache's free capacity.
    EXPECT_EQ(reserved, s.job->reservedBytes + 67108864u);
    ASSERT_TRUE(f.waitForJobDone());
    const std::uint32_t revision = f.viewport.imagery.detailRevision;
    s.tick();
    EXPECT_FALSE(s.job);
    EXPECT_EQ(s.publishedJobs, 1u);
    EXPECT_EQ(f.viewport.imagery.detailImage.size(), QSize(1500, 1200));
    EXPECT_EQ(f.viewport.imagery.detailSourceRect, imageryStreamBaseSource);
    EXPECT_TRUE(f.viewport.imagery.detailOutputSize.isEmpty());
    EXPECT_EQ(f.viewport.imagery.detailRevision, revision + 1);
    EXPECT_TRUE(f.viewport.imagery.statusMessage.isEmpty());
    EXPECT_EQ(s.compositeCache.count(), 1u);
    ASSERT_EQ(s.history.size(), 1);
    EXPECT_TRUE(s.history[0].toObject().value(QStringLiteral("published")).toBool());

    // The displayed plan is not read again.
    for (int i = 0; i < 4; ++i)
        s.tick();
    EXPECT_EQ(s.submittedJobs, 1u);
    EXPECT_FALSE(s.job);

    // Displayed detail gone (not a scene change): served from the composite cache.
    f.viewport.imagery.detailImage = QImage();
    f.viewport.imagery.detailSourceRect = QRect();
    s.tick();
    EXPECT_EQ(s.compositeHits, 1u);
    EXPECT_EQ(s.submittedJobs, 1u);
    EXPECT_EQ(f.viewport.imagery.detailImage.size(), QSize(1500, 1200));
}

TEST(ImageryStream, BudgetZeroRefusesOnceAndCancelsTheRunningJob)
{
    const QString raster = imageryStreamRaster();
    ASSERT_FALSE(raster.isEmpty());
    ImageryStreamFixture f;
    f.viewport.imagery.gpuDetail = false;
    f.installScene(raster, imageryStreamBaseSource, imageryStreamBaseSize);
    ImageryStream& s = f.stream();
    f.settleAndPlan();
    ASSERT_TRUE(s.job);
    const std::shared_ptr<ImageryStream::Job> job = s.job;
    // The scene now uses more than its limit: budget 0.
    f.viewport.scene.mesh.cpuBudgetBytes = 0;
    s.tick();
    EXPECT_TRUE(job->cancelled.load());
    ASSERT_TRUE(waitForImageryStreamJob(job));
    s.tick();
    EXPECT_FALSE(s.job);
    EXPECT_EQ(s.cancelledJobs, 1u);
    EXPECT_TRUE(f.viewport.imagery.detailImage.isNull());

    s.tick();
    EXPECT_EQ(s.budgetRefusals, 1u);
    const QString expected = QStringLiteral("CPU imagery budget exceeded: %1 MiB required, 0.0 MiB limit")
                                 .arg(static_cast<double>(s.lastRequiredBytes) / 1048576.0, 0, 'f', 1);
    EXPECT_EQ(f.viewport.imagery.statusMessage, expected);
    // The same refused plan is not refused again.
    f.viewport.imagery.statusMessage.clear();
    for (int i = 0; i < 4; ++i)
        s.tick();
    EXPECT_EQ(s.budgetRefusals, 1u);
    EXPECT_TRUE(f.viewport.imagery.statusMessage.isEmpty());
    EXPECT_EQ(s.submittedJobs, 1u);
}

TEST(ImageryStream, CommitProbePausesEveryTickUntilItReportsEnough)
{
    ImageryStreamFixture f;
    f.viewport.imagery.gpuDetail = false;
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), imageryStreamBaseSource, imageryStreamBaseSize);
    std::uint64_t capacity = 1024;
    f.session->setPreparationMemoryHooks([&capacity] { return std::optional<std::uint64_t>(capacity); }, {});
    ImageryStream& s = f.stream();
    f.settleAndPlan();
    EXPECT_EQ(s.pauses, 1u);
    EXPECT_EQ(f.viewport.imagery.statusMessage,
              QStringLiteral("Detail imagery paused: system commit capacity or private commit target reached. "
                             "Retrying automatically."));
    s.tick();
    s.tick();
    EXPECT_EQ(s.pauses, 3u);
    EXPECT_EQ(s.lastProbe, std::optional<std::uint64_t>(1024));
    EXPECT_FALSE(s.job);
    capacity = std::numeric_limits<std::uint64_t>::max();
    s.tick();
    EXPECT_EQ(s.pauses, 3u);
    EXPECT_TRUE(s.job);
    EXPECT_EQ(s.submittedJobs, 1u);
    // The job fails on the missing raster; its error becomes the status.
    ASSERT_TRUE(f.waitForJobDone());
    s.tick();
    EXPECT_FALSE(s.job);
    EXPECT_FALSE(f.viewport.imagery.statusMessage.isEmpty());
    EXPECT_TRUE(f.viewport.imagery.detailImage.isNull());
}

TEST(ImageryStream, EmptyPlanClearsDisplayedDetailOnce)
{
    ImageryStreamFixture f;
    f.viewport.imagery.gpuDetail = false;
    // The base image already has every source pixel: no detail plan.
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), QRect(0, 0, 64, 64), QSize(64, 64));
    f.viewport.imagery.detailImage = QImage(16, 16, QImage::Format_RGBA8888);
    f.viewport.imagery.detailSourceRect = QRect(0, 0, 16, 16);
    f.viewport.imagery.statusMessage = QStringLiteral("old");
    const std::uint32_t revision = f.viewport.imagery.detailRevision;
    ImageryStream& s = f.stream();
    f.settleAndPlan();
    EXPECT_TRUE(f.viewport.imagery.detailImage.isNull());
    EXPECT_TRUE(f.viewport.imagery.detailSourceRect.isEmpty());
    EXPECT_TRUE(f.viewport.imagery.statusMessage.isEmpty());
    EXPECT_EQ(f.viewport.imagery.detailRevision, revision + 1);
    for (int i = 0; i < 4; ++i)
        s.tick();
    EXPECT_EQ(f.viewport.imagery.detailRevision, revision + 1);
    EXPECT_FALSE(s.job);
}

TEST(ImageryStream, LargeGpuPlansGoAdaptiveAndStaySo)
{
    ImageryStreamFixture f;
    const QRect baseSource(0, 0, 16384, 16384);
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), baseSource, QSize(512, 512));
    f.session->setPreparationMemoryHooks([] { return std::optional<std::uint64_t>(0); }, {});
    ImageryStream& s = f.stream();
    f.settleAndPlan();
    EXPECT_TRUE(s.tilesActive);
    EXPECT_GE(s.tiles.size(), 1u);
    EXPECT_LE(s.tiles.size(), 64u);
    EXPECT_EQ(s.fittedTiles.size(), s.tiles.size());
    EXPECT_EQ(s.lastPlanSource, baseSource);
    EXPECT_EQ(s.pauses, 1u);
    const Vantrel3D::ImageryStreamingDiagnostics diagnostics = f.session->diagnostics();
    EXPECT_EQ(diagnostics.adaptiveTiles, s.fittedTiles.size());
    EXPECT_GT(diagnostics.adaptiveTilePixels, 0u);
    EXPECT_EQ(diagnostics.readBudgetBytes, 100663296u);

    // The visible part shrinks to a size one GPU plan could hold; the tiles stay.
    std::shared_ptr<Vantrel3D::VisibilityIndex> index = f.viewport.scene.mesh.visibilityIndex;
    index->terrainTexcoordRects[0] = QRectF(0, 0, 0.2, 0.2);
    const Vantrel3D::ImageryDetailPlan full = Vantrel3D::planDetailImagery(
        index.get(), baseSource, QSize(512, 512), f.viewport.viewProjection(), f.viewport.display.heightScale, 8192,
        QSize(), false);
    ASSERT_FALSE(full.output.isEmpty());
    ASSERT_TRUE(Vantrel3D::isGpuImagerySize(full.output));
    s.tick();
    EXPECT_EQ(s.pauses, 2u);
    EXPECT_TRUE(s.tilesActive);
    EXPECT_FALSE(s.tiles.empty());
}

TEST(ImageryStream, CancelledStreamingJobGivesTheOldTilesBack)
{
    ImageryStreamFixture f;
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), imageryStreamBaseSource, imageryStreamBaseSize);
    Vantrel3D::ViewportImagery& imagery = f.viewport.imagery;
    const ImageryGpuTile old = imageryStreamTile(Qt::red);
    imagery.detailTiles = {old};
    imagery.detailOutputSize = QSize(8, 8);
    imagery.detailSourceRect = QRect(0, 0, 8, 8);
    ImageryStream& s = f.stream();
    s.tick();
    const std::shared_ptr<ImageryStream::Job> job = imageryStreamInjectedJob(f);
    job->streaming = true;
    job->pendingTiles.push_back(imageryStreamTile(Qt::blue));
    job->pendingTiles.push_back(imageryStreamTile(Qt::green));

    s.tick();
    ASSERT_EQ(imagery.detailTiles.size(), 2u);
    EXPECT_EQ(imagery.detailTiles[0].atlas.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_FALSE(imagery.detailComplete);
    EXPECT_EQ(imagery.detailSourceRect, imageryStreamBaseSource);
    EXPECT_EQ(imagery.detailOutputSize, imageryStreamBaseSource.size());
    EXPECT_EQ(job->savedDetailRevision, imagery.detailRevision);
    EXPECT_EQ(s.publishedTiles, 2u);
    EXPECT_TRUE(job->pendingTiles.empty());

    // The camera moves: the job is cancelled and the old detail comes back.
    f.viewport.camera.state.yaw += 10.0f;
    s.tick();
    EXPECT_TRUE(job->cancelled.load());
    ASSERT_EQ(imagery.detailTiles.size(), 1u);
    EXPECT_EQ(imagery.detailTiles[0].atlas.constBits(), old.atlas.constBits());
    EXPECT_EQ(imagery.detailSourceRect, QRect(0, 0, 8, 8));
    EXPECT_EQ(imagery.detailOutputSize, QSize(8, 8));
    EXPECT_TRUE(imagery.detailComplete);
    EXPECT_EQ(job->savedDetailRevision, 0xFFFFFFFFu);

    job->done.store(true);
    s.tick();
    EXPECT_FALSE(s.job);
    EXPECT_EQ(s.cancelledJobs, 1u);
    ASSERT_EQ(s.history.size(), 1);
    EXPECT_TRUE(s.history[0].toObject().value(QStringLiteral("cancelled")).toBool());
    EXPECT_FALSE(s.history[0].toObject().value(QStringLiteral("published")).toBool());
    EXPECT_EQ(imagery.detailTiles.size(), 1u);
}

TEST(ImageryStream, HistoryKeepsTheLast64Entries)
{
    ImageryStreamFixture f;
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), imageryStreamBaseSource, imageryStreamBaseSize);
    ImageryStream& s = f.stream();
    s.tick();
    for (int i = 0; i < 65; ++i) {
        const std::shared_ptr<ImageryStream::Job> job = imageryStreamInjectedJob(f);
        job->error = QStringLiteral("failed %1").arg(i);
        job->done.store(true);
        s.tick();
        ASSERT_FALSE(s.job);
    }
    EXPECT_EQ(s.sequence, 65u);
    ASSERT_EQ(s.history.size(), 64);
    EXPECT_EQ(s.history.first().toObject().value(QStringLiteral("sequence")).toDouble(), 2.0);
    const QJsonObject last = s.history.last().toObject();
    EXPECT_EQ(last.value(QStringLiteral("sequence")).toDouble(), 65.0);
    EXPECT_EQ(last.value(QStringLiteral("error")).toString(), QStringLiteral("failed 64"));
    EXPECT_EQ(last.value(QStringLiteral("providerRetentionPolicy")).toString(),
              QStringLiteral("disabled-unbudgeted-native-cache"));
    for (const char* key :
         {"sequence", "published", "cancelled", "error", "revision", "queueMs", "workerMs", "providerOpenMs",
          "sourceReadMs", "rgbaConvertMs", "priorityMs", "tileCacheMs", "atlasAssemblyMs", "packetBuildAndPublishMs",
          "sourceReads", "omittedSourceReads", "providerSessionUsed", "providerReused", "providerRetained",
          "stripPacketProfile", "providerRetentionPolicy", "packingAndOtherMs", "packetAllocationFillMs",
          "packetMipMs", "packetCopyMs", "packetHashMs", "packetCallbackMs", "packetOtherMs", "readSetupOtherMs",
          "workerOtherMs", "deliveryDelayMs", "sourceTilesRead", "tileCacheHits", "readConvertPairPeakBytes",
          "outputPacketBytes", "reservedBytes"})
        EXPECT_TRUE(last.contains(QLatin1String(key))) << key;
    // A failed, uncancelled job shows its error.
    EXPECT_EQ(f.viewport.imagery.statusMessage, QStringLiteral("failed 64"));
}

TEST(ImageryStream, DestroyingTheStreamWaitsForTheJob)
{
    const QString raster = imageryStreamRaster();
    ASSERT_FALSE(raster.isEmpty());
    ImageryStreamFixture f;
    f.viewport.imagery.gpuDetail = false;
    f.installScene(raster, imageryStreamBaseSource, imageryStreamBaseSize);
    f.settleAndPlan();
    const std::shared_ptr<ImageryStream::Job> job = f.stream().job;
    ASSERT_TRUE(job);
    f.session.reset();
    EXPECT_TRUE(job->cancelled.load());
    EXPECT_TRUE(job->done.load());
    EXPECT_FALSE(f.viewport.imagery.reservationCallback);
}

TEST(ImageryStream, TimerTickFailureBecomesTheStatusMessage)
{
    ImageryStreamFixture f;
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), imageryStreamBaseSource, imageryStreamBaseSize);
    // The scene's byte sum overflows.
    f.viewport.scene.mesh.retainedCpuBytes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_THROW(f.stream().tick(), std::runtime_error);
    f.stream().timer.start();
    Vantrel::Support::waitUntil([&] { return !f.viewport.imagery.statusMessage.isEmpty(); });
    EXPECT_EQ(f.viewport.imagery.statusMessage, QStringLiteral("CPU scene accounting overflow."));
}
