#include "viewer/widget/GisViewer.h"

#include "support/viewer/widget/GisViewerTestAccess.h"
#include "RenderHostTestSupport.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderJobShared.h"
#include "viewer/render/RenderMetrics.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerTestAccess;

struct CommitFixture {
    CommitFixture()
    {
        viewer.resize(600, 400);
        QObject::connect(&viewer, &GisViewer::busyChanged, [this](bool busy) { busyEvents.append(busy); });
        QObject::connect(&viewer, &GisViewer::drawingProgressChanged,
                         [this](int value, const QString&) { progress.append(value); });
        Access::setRenderInProgress(viewer, true);
        Access::renderSnapshot(viewer).generation = 77;
    }
    ~CommitFixture() { waitIdle(); }

    // An outcome of `count` tiles out of `expected`, for the current generation.
    Rendering::RenderJobOutcome outcome(int expected, int count, bool contextExternal = true,
                                        bool tilesComplete = true)
    {
        Rendering::RenderJobOutcome o;
        o.context = viewer.createRenderContext(viewer.renderGeneration());
        o.context.metrics = std::make_shared<Rendering::RenderMetrics>();
        *o.context.externalComplete = contextExternal;
        o.expectedTiles = expected;
        for (int i = 0; i < count; ++i) {
            Rendering::RenderTile tile;
            tile.rect = QRect(i * 100, 0, 100, 100);
            tile.image = QImage(100, 100, QImage::Format_ARGB32_Premultiplied);
            tile.image.fill(Qt::red);
            tile.generation = o.context.generation;
            o.results.append(tile);
        }
        o.tilesComplete = std::make_shared<std::atomic<bool>>(tilesComplete);
        o.hasVisibleLayers = true;
        o.elapsedMs = 42;
        return o;
    }
    void waitIdle()
    {
        waitUntil([this] { return !Access::renderInProgress(viewer); });
    }
    int snapshotGeneration() { return Access::renderSnapshot(viewer).generation; }

    GisViewer viewer;
    QList<bool> busyEvents;
    QList<int> progress;
};

TEST(GisViewerRenderCommit, ASupersededJobIsDroppedAndFollowedOnlyWhenPendingAndIdle)
{
    struct Case {
        bool fullRenderPending;
        bool interacting;
        bool followUp;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}}) {
        StepLog log;
        CommitFixture f;
        const Rendering::RenderJobOutcome o = f.outcome(2, 2);
        Access::bumpGeneration(f.viewer);
        Access::fullRenderPendingFlag(f.viewer) = c.fullRenderPending;
        Access::interacting(f.viewer) = c.interacting;
        Access::commit(f.viewer, o);
        EXPECT_EQ(f.snapshotGeneration(), 77);
        EXPECT_EQ(f.busyEvents.first(), false);
        EXPECT_EQ(f.progress.first(), 0);
        EXPECT_TRUE(o.context.metrics->cancelled);
        EXPECT_EQ(o.context.metrics->totalMs, 42);
        const QStringList cancelled = log.rows(QStringLiteral("job.cancelled"));
        ASSERT_EQ(cancelled.size(), 1);
        EXPECT_TRUE(cancelled[0].contains(QStringLiteral("stage=commit;reason=obsolete-generation;currentGeneration=%1;"
                                                         "completedTiles=2;fullRenderPending=%2;interacting=%3")
                                              .arg(f.viewer.renderGeneration())
                                              .arg(c.fullRenderPending ? 1 : 0)
                                              .arg(c.interacting ? 1 : 0)));
        EXPECT_EQ(log.rows(QStringLiteral("job.request")).size(), c.followUp ? 1 : 0);
        Access::interacting(f.viewer) = false;
    }
}

TEST(GisViewerRenderCommit, AnIncompleteTileSetKeepsTheSnapshot)
{
    for (const bool interacting : {false, true}) {
        StepLog log;
        CommitFixture f;
        Access::interacting(f.viewer) = interacting;
        Access::commit(f.viewer, f.outcome(6, 5));
        EXPECT_EQ(f.snapshotGeneration(), 77);
        EXPECT_EQ(f.progress.first(), 0);
        const QStringList incomplete = log.rows(QStringLiteral("job.incomplete"));
        ASSERT_EQ(incomplete.size(), 1);
        EXPECT_TRUE(incomplete[0].contains(QStringLiteral("reason=incomplete-tile-set;completedTiles=5;"
                                                          "expectedTiles=6;externalComplete=1;followUp=%1")
                                               .arg(interacting ? 0 : 1)));
        EXPECT_EQ(log.rows(QStringLiteral("job.followup")).size(), interacting ? 0 : 1);
        EXPECT_EQ(log.rows(QStringLiteral("job.request")).size(), interacting ? 0 : 1);
        EXPECT_FALSE(Access::waitingExternalTiles(f.viewer));
        Access::interacting(f.viewer) = false;
    }
}

TEST(GisViewerRenderCommit, MissingWebTilesCommitPartiallyAndWait)
{
    StepLog log;
    CommitFixture f;
    Access::commit(f.viewer, f.outcome(6, 6, false));
    EXPECT_EQ(f.snapshotGeneration(), f.viewer.renderGeneration());
    EXPECT_TRUE(Access::waitingExternalTiles(f.viewer));
    EXPECT_FALSE(Access::fullRenderPending(f.viewer));
    EXPECT_EQ(f.progress.first(), 100);
    ASSERT_EQ(log.rows(QStringLiteral("render.graph")).size(), 1);
    EXPECT_TRUE(log.rows(QStringLiteral("render.graph"))[0].contains(QStringLiteral("preserve-snapshot-wait-external")));
    ASSERT_EQ(log.rows(QStringLiteral("job.partial.commit")).size(), 1);
    EXPECT_TRUE(log.rows(QStringLiteral("job.partial.commit"))[0].contains(
        QStringLiteral("reason=external-resources-pending;tiles=6;expectedTiles=6;followUpOnTileRefresh=1")));
    EXPECT_TRUE(log.rows(QStringLiteral("job.request")).isEmpty());
    EXPECT_FALSE(Access::renderInProgress(f.viewer));
    EXPECT_TRUE(log.rows(QStringLiteral("job.commit.policy"))[0].contains(
        QStringLiteral("mode=atomic-swap;completedTiles=6;expectedTiles=6;tileSetComplete=1;externalComplete=0;"
                       "oldSnapshotGeneration=77;oldSnapshotSize=-1x-1")));
}

TEST(GisViewerRenderCommit, TilesThatArrivedDuringAPartialJobAreFollowedUp)
{
    StepLog log;
    CommitFixture f;
    Access::externalTileRenderPending(f.viewer) = true;
    Access::commit(f.viewer, f.outcome(3, 3, true, false));
    EXPECT_EQ(f.snapshotGeneration(), f.viewer.renderGeneration());
    EXPECT_TRUE(log.rows(QStringLiteral("render.graph"))[0].contains(QStringLiteral("preserve-snapshot-followup")));
    EXPECT_EQ(log.rows(QStringLiteral("job.partial.commit")).size(), 1);
    ASSERT_EQ(log.rows(QStringLiteral("job.followup")).size(), 1);
    EXPECT_TRUE(log.rows(QStringLiteral("job.followup"))[0].contains(
        QStringLiteral("queued render requested after external tile refresh")));
    EXPECT_EQ(log.rows(QStringLiteral("job.request")).size(), 1);
}

TEST(GisViewerRenderCommit, AFullCommitWithPendingWebTilesFollowsUpWhenIdle)
{
    StepLog log;
    CommitFixture f;
    Access::externalTileRenderPending(f.viewer) = true;
    Access::fullRenderPendingFlag(f.viewer) = true;
    Access::commit(f.viewer, f.outcome(2, 2));
    EXPECT_EQ(f.snapshotGeneration(), f.viewer.renderGeneration());
    EXPECT_EQ(Access::renderSnapshot(f.viewer).image.pixel(50, 50), QColor(Qt::red).rgba());
    ASSERT_EQ(log.rows(QStringLiteral("job.commit")).size(), 1);
    EXPECT_TRUE(log.rows(QStringLiteral("job.commit"))[0].contains(QStringLiteral("tiles=2;expectedTiles=2;swap=atomic")));
    EXPECT_EQ(log.rows(QStringLiteral("job.followup")).size(), 1);
    EXPECT_EQ(log.rows(QStringLiteral("job.request")).size(), 1);
    EXPECT_EQ(f.progress.first(), 100);
}

TEST(GisViewerRenderCommit, ARefreshDuringAJobIsDeferredAndTheCommitFollowsUp)
{
    StepLog log;
    CommitFixture f;
    Access::waitingExternalTiles(f.viewer) = true;
    Access::completedExternalTiles(f.viewer) = 2;
    Access::expectedExternalMissing(f.viewer) = 2;
    Access::refreshExternalTiles(f.viewer);
    ASSERT_EQ(log.rows(QStringLiteral("xyz.refresh")).size(), 1);
    EXPECT_TRUE(log.rows(QStringLiteral("xyz.refresh"))[0].contains(
        QStringLiteral("completed=2;revision=1;action=defer-render-in-progress;renderInProgress=1;interacting=0;"
                       "waitingExternalTiles=1;expectedMissing=2;readinessTarget=4")));
    EXPECT_TRUE(Access::fullRenderPending(f.viewer));
    EXPECT_TRUE(Access::externalTileRenderPending(f.viewer));
    EXPECT_FALSE(Access::waitingExternalTiles(f.viewer));
    Access::commit(f.viewer, f.outcome(1, 1));
    EXPECT_EQ(log.rows(QStringLiteral("job.followup")).size(), 1);
    EXPECT_EQ(log.rows(QStringLiteral("job.request")).size(), 1);
}

TEST(GisViewerRenderCommit, EarlyCancelCompletionFinishesOnlyASupersededJob)
{
    StepLog log;
    CommitFixture f;
    const Rendering::RenderContext current = f.viewer.createRenderContext(f.viewer.renderGeneration());
    Access::completeCancelled(f.viewer, current, true);
    EXPECT_TRUE(f.busyEvents.isEmpty());
    EXPECT_TRUE(Access::renderInProgress(f.viewer));
    Access::bumpGeneration(f.viewer);
    Access::completeCancelled(f.viewer, current, true);
    EXPECT_EQ(f.busyEvents, QList<bool>{false});
    EXPECT_EQ(f.progress, QList<int>{0});
    EXPECT_FALSE(Access::renderInProgress(f.viewer));
    ASSERT_EQ(log.rows(QStringLiteral("job.cancelled")).size(), 1);
    EXPECT_TRUE(log.rows(QStringLiteral("job.cancelled"))[0].contains(
        QStringLiteral("stage=after-cache-prepare;currentGeneration=%1;fullRenderPending=0;interacting=0")
            .arg(f.viewer.renderGeneration())));
    EXPECT_EQ(f.snapshotGeneration(), 77);
}

TEST(GisViewerRenderCommit, RefreshCoalescesTwiceThenRenders)
{
    StepLog log;
    CommitFixture f;
    Access::setRenderInProgress(f.viewer, false);
    Access::waitingExternalTiles(f.viewer) = true;
    Access::expectedExternalMissing(f.viewer) = 10;
    Access::completedExternalTiles(f.viewer) = 3;
    for (int deferral = 1; deferral <= 2; ++deferral) {
        Access::refreshExternalTiles(f.viewer);
        EXPECT_EQ(Access::externalDeferrals(f.viewer), deferral);
        EXPECT_EQ(Access::completedExternalTiles(f.viewer), 3) << "arrivals count towards the next refresh";
        EXPECT_TRUE(Access::refreshQueued(f.viewer));
        EXPECT_TRUE(Access::refreshTimer(f.viewer)->isActive());
        EXPECT_EQ(Access::refreshTimer(f.viewer)->interval(), 220);
        EXPECT_TRUE(log.rows(QStringLiteral("xyz.refresh")).last().contains(
            QStringLiteral("action=coalesce;renderInProgress=0;interacting=0;waitingExternalTiles=1;deferral=%1;"
                           "expectedMissing=10;readinessTarget=8")
                .arg(deferral)));
    }
    Access::refreshTimer(f.viewer)->stop();
    Access::refreshExternalTiles(f.viewer);
    EXPECT_EQ(Access::externalDeferrals(f.viewer), 0);
    EXPECT_TRUE(log.rows(QStringLiteral("xyz.refresh")).last().contains(QStringLiteral("action=render")));
    EXPECT_EQ(log.rows(QStringLiteral("job.request")).size(), 1);
    EXPECT_EQ(log.rows(QStringLiteral("render.graph")).size(), 4);
}

TEST(GisViewerRenderCommit, StaleAndEmptyRefreshesDoNothing)
{
    StepLog log;
    CommitFixture f;
    Access::setRenderInProgress(f.viewer, false);
    Access::refreshExternalTiles(f.viewer);
    EXPECT_TRUE(log.rows(QStringLiteral("xyz.refresh")).isEmpty());
    Access::completedExternalTiles(f.viewer) = 2;
    Access::refreshExternalTiles(f.viewer);
    ASSERT_EQ(log.rows(QStringLiteral("xyz.refresh")).size(), 1);
    EXPECT_TRUE(log.rows(QStringLiteral("xyz.refresh"))[0].contains(QStringLiteral("action=ignore-stale")));
    EXPECT_TRUE(log.rows(QStringLiteral("job.request")).isEmpty());
}

// A layer whose web tile never arrives renders once and then waits; a tile
// that arrives late brings one follow-up that commits the whole frame.
TEST(GisViewerRenderCommit, APermanentlyMissingTileDoesNotRenderForever)
{
    StepLog log;
    GisViewer viewer;
    viewer.resize(600, 400);
    auto owned = std::make_unique<PatternRenderHost>(viewer);
    PatternRenderHost* host = owned.get();
    Access::setRenderHost(viewer, std::move(owned));
    host->missingWebTiles = true;
    viewer.requestAsyncRender();
    ASSERT_TRUE(waitUntil([&] { return !log.rows(QStringLiteral("job.partial.commit")).isEmpty(); }));
    EXPECT_TRUE(Access::waitingExternalTiles(viewer));
    EXPECT_EQ(Access::renderSnapshot(viewer).generation, viewer.renderGeneration());
    pumpEventsFor(2000);
    EXPECT_EQ(log.rows(QStringLiteral("job.start")).size(), 1);

    host->missingWebTiles = false;
    viewer.queueExternalTileRefresh();
    ASSERT_TRUE(waitUntil([&] { return !log.rows(QStringLiteral("job.commit")).isEmpty(); }));
    EXPECT_EQ(log.rows(QStringLiteral("job.start")).size(), 2);
    EXPECT_FALSE(Access::waitingExternalTiles(viewer));
    EXPECT_TRUE(log.rows(QStringLiteral("xyz.refresh")).last().contains(QStringLiteral("action=render")));
    pumpEventsFor(300);
    EXPECT_EQ(log.rows(QStringLiteral("job.start")).size(), 2);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
