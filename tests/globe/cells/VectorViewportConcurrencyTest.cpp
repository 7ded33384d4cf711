// Overview jobs started and cancelled at random while the same source
// session serves a cell stream of the million-point GeoPackage: both go on
// to their ends, and every lease is back once they are gone.

#include "globe/cells/VectorCellResidency.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorViewportJob.h"

#include "CellStreamTestSupport.h"
#include "ViewportTestSupport.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace Vantrel3D::GlobeRuntime {
namespace {

using CellStreamTestSupport::waitFor;

std::uint64_t rootUsed()
{
    return VectorSourceCacheBudget::sharedCpuRoot()->state->used.load();
}

std::uint64_t snapshotsUsed()
{
    return VectorCellResidency::sharedSnapshotBudget()->state->used.load();
}

TEST(VectorViewportConcurrencyTest, OverviewJobsComeAndGoWhileTheSessionStreamsCells)
{
    CellStreamTestSupport::LargePoints points;
    CellStreamTestSupport::openLargePoints(points);
    ASSERT_NE(points.dataset, nullptr);
    GDALClose(points.dataset);
    const std::uint64_t rootBefore = rootUsed();
    const std::uint64_t snapshotsBefore = snapshotsUsed();
    {
        VectorLayerState layer = ViewportTestSupport::registeredLayer(points.path);
        const auto stream = std::make_shared<VectorCellStream>();
        CellStreamTestSupport::Recorder recorder;
        recorder.attach(*stream);
        const QList<QString> cells = points.cellsAround();
        ASSERT_FALSE(cells.isEmpty());
        stream->setView(points.path, GlobeVectorFixtures::pointsLayer, QString(), layer.result.settings, cells,
            layer.result.session);

        VectorViewportJob job;
        std::optional<VectorViewportJob::Result> delivered;
        job.callback = [&](VectorViewportJob::Result result) { delivered = std::move(result); };
        std::mt19937 random(260);
        std::uniform_real_distribution<double> size(0.005, 0.05);
        std::uniform_int_distribution<int> delay(0, 15);
        std::bernoulli_distribution cancel(0.5);
        int jobs = 0;
        int cancelled = 0;
        int finished = 0;
        while (jobs < 12 || !recorder.finished()) {
            ASSERT_LT(jobs, 400);
            const QJsonArray bounds = ViewportTestSupport::regionAround(points, size(random));
            delivered.reset();
            ASSERT_TRUE(job.request(ViewportTestSupport::jobInput(
                layer, QStringLiteral("v%1").arg(jobs), ViewportTestSupport::overviewQuery(layer.result.settings, bounds, 0))));
            ++jobs;
            const int wait = delay(random);
            waitFor([&] { return delivered.has_value(); }, wait);
            if (!delivered && cancel(random)) {
                job.cancel();
            }
            ASSERT_TRUE(waitFor([&] { return delivered.has_value(); }));
            EXPECT_EQ(delivered->viewKey, QStringLiteral("v%1").arg(jobs - 1));
            EXPECT_EQ(delivered->session, layer.result.session);
            if (delivered->cancelled) {
                ++cancelled;
            } else {
                EXPECT_TRUE(delivered->import.error.isEmpty()) << delivered->import.error.toStdString();
                EXPECT_TRUE(delivered->import.densityGrid);
                ++finished;
            }
        }
        ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
        EXPECT_EQ(*recorder.finished(), QString());
        EXPECT_EQ(recorder.count('c'), cells.size());
        EXPECT_GT(finished, 0);
        RecordProperty("overviewJobs", jobs);
        RecordProperty("cancelledJobs", cancelled);
    }
    // The pool drops a finished job's captures just after delivery.
    EXPECT_TRUE(waitFor([&] { return rootUsed() == rootBefore && snapshotsUsed() == snapshotsBefore; }));
    EXPECT_EQ(rootUsed(), rootBefore);
    EXPECT_EQ(snapshotsUsed(), snapshotsBefore);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
