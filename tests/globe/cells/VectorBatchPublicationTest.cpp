// The timers of batched publication on the event loop: batch checks that
// turned stale, frame resumes that re-arm until a newer frame is shown, and
// timers dropped with their context object.

#include "globe/cells/VectorBatchPublication.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerState.h"

#include "CellStreamTestSupport.h"

#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace Vantrel3D::GlobeRuntime {
namespace {

using CellStreamTestSupport::waitFor;

struct BatchHost {
    BatchHost()
    {
        layer.viewportStreaming = true;
        layer.layerId = QStringLiteral("roads");
        layer.cellViewKey = QStringLiteral("v1");
        layer.cellStream = std::make_shared<VectorCellStream>();
    }

    VectorLayerLookup lookup()
    {
        return [this](const QString& id) { return id == layer.layerId && present ? &layer : nullptr; };
    }

    // Schedules a batch check for the layer as it is now.
    void scheduleBatch()
    {
        scheduleVectorBatchPublication(context.get(), layer.layerId, layer.cellStream->generation(),
            layer.batchEpoch, lookup(), [this] { return view; }, [this](VectorLayerState&) { ++published; });
    }

    // Runs the event loop well past the batch delay.
    static void settle() { waitFor([] { return false; }, 200); }

    VectorLayerState layer;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    QString view = QStringLiteral("v1");
    bool present = true;
    int published = 0;
};

TEST(VectorBatchPublicationTest, PauseNeedsAStream)
{
    BatchHost host;
    host.layer.cellStream.reset();
    host.layer.batchEpoch = 4;
    EXPECT_FALSE(pauseVectorBatchPublication(host.layer));
    EXPECT_EQ(host.layer.batchEpoch, 4u);

    BatchHost streamed;
    streamed.layer.batchEpoch = 4;
    streamed.layer.batchPageCount = 2;
    streamed.layer.batchBytes = 4096;
    EXPECT_TRUE(pauseVectorBatchPublication(streamed.layer));
    EXPECT_EQ(streamed.layer.batchEpoch, 5u);
    EXPECT_EQ(streamed.layer.batchPageCount, 0u);
    EXPECT_EQ(streamed.layer.batchBytes, 0u);
    EXPECT_TRUE(streamed.layer.cellStream->schedulingPaused());
}

TEST(VectorBatchPublicationTest, PublishesOnlyTheCurrentBatch)
{
    BatchHost current;
    current.layer.batchPageCount = 1;
    current.scheduleBatch();
    EXPECT_EQ(current.published, 0); // not before the delay
    EXPECT_TRUE(waitFor([&] { return current.published == 1; }));

    // A pause after scheduling raises the epoch.
    BatchHost paused;
    paused.layer.batchPageCount = 1;
    paused.scheduleBatch();
    pauseVectorBatchPublication(paused.layer);
    paused.layer.batchPageCount = 1;

    BatchHost empty;
    empty.scheduleBatch();

    BatchHost otherView;
    otherView.layer.batchPageCount = 1;
    otherView.scheduleBatch();
    otherView.view = QStringLiteral("v2");

    BatchHost removed;
    removed.layer.batchPageCount = 1;
    removed.scheduleBatch();
    removed.present = false;

    BatchHost contextGone;
    contextGone.layer.batchPageCount = 1;
    contextGone.scheduleBatch();
    contextGone.context.reset();

    BatchHost restarted;
    restarted.layer.batchPageCount = 1;
    restarted.scheduleBatch();
    restarted.layer.cellStream = std::make_shared<VectorCellStream>();
    restarted.layer.cellStream->cancel(); // a new generation

    BatchHost noContext;
    noContext.layer.batchPageCount = 1;
    scheduleVectorBatchPublication(nullptr, noContext.layer.layerId, 0, 0, noContext.lookup(),
        [] { return QStringLiteral("v1"); }, [&](VectorLayerState&) { ++noContext.published; });
    scheduleVectorBatchPublication(noContext.context.get(), noContext.layer.layerId, 0, 0, noContext.lookup(),
        [] { return QStringLiteral("v1"); }, {});

    BatchHost::settle();
    for (const BatchHost* host : {&paused, &empty, &otherView, &removed, &contextGone, &restarted, &noContext}) {
        EXPECT_EQ(host->published, 0);
    }
}

TEST(VectorBatchPublicationTest, FrameResumeRearmsUntilANewerFrame)
{
    BatchHost host;
    host.layer.batchEpoch = 3;
    host.layer.cellStream->setSchedulingPaused(true);
    std::uint64_t frame = 10;
    bool defer = true;
    int checks = 0;
    const VectorFrameResumeToken token{host.layer.layerId, host.layer.cellStream->generation(), 10, 3};
    scheduleVectorFrameResume(host.context.get(), token, host.lookup(), [&] {
        ++checks;
        return VectorFrameState{QStringLiteral("v1"), frame, defer};
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitFor([&] { return checks >= 4; }));
    // At most one check per interval.
    EXPECT_GE(clock.elapsed(), 3 * 16);
    EXPECT_TRUE(host.layer.cellStream->schedulingPaused());

    frame = 11; // deferred still
    const int before = checks;
    ASSERT_TRUE(waitFor([&] { return checks >= before + 2; }));
    EXPECT_TRUE(host.layer.cellStream->schedulingPaused());

    defer = false;
    ASSERT_TRUE(waitFor([&] { return !host.layer.cellStream->schedulingPaused(); }));
    const int resumedAt = checks;
    BatchHost::settle();
    EXPECT_EQ(checks, resumedAt); // not armed again
}

TEST(VectorBatchPublicationTest, StaleOrOrphanedFrameResumesStop)
{
    // A raised epoch drops the token at its next check.
    BatchHost stale;
    stale.layer.cellStream->setSchedulingPaused(true);
    int staleChecks = 0;
    scheduleVectorFrameResume(stale.context.get(), {stale.layer.layerId, 0, 0, 0}, stale.lookup(), [&] {
        ++staleChecks;
        return VectorFrameState{QStringLiteral("v1"), 0, false};
    });
    ASSERT_TRUE(waitFor([&] { return staleChecks >= 1; }));
    pauseVectorBatchPublication(stale.layer);
    const int staleAt = staleChecks;

    // A context destroyed before the timer fires takes the timer with it.
    BatchHost orphaned;
    orphaned.layer.cellStream->setSchedulingPaused(true);
    int orphanChecks = 0;
    scheduleVectorFrameResume(orphaned.context.get(), {orphaned.layer.layerId, 0, 0, 0}, orphaned.lookup(), [&] {
        ++orphanChecks;
        return VectorFrameState{QStringLiteral("v1"), 5, false};
    });
    orphaned.context.reset();

    BatchHost::settle();
    EXPECT_LE(staleChecks, staleAt + 1);
    EXPECT_TRUE(stale.layer.cellStream->schedulingPaused());
    EXPECT_EQ(orphanChecks, 0);
    EXPECT_TRUE(orphaned.layer.cellStream->schedulingPaused());
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
