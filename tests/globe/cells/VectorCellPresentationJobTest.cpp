// The presentation job over cells a stream loaded from the million-point
// GeoPackage: request collapsing, cancellation, lifetime, and transitions
// between coarse and fine cells that draw every feature once.

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellPresentationJob.h"
#include "globe/cells/VectorCellStream.h"

#include "CellDrawTestSupport.h"
#include "CellStreamTestSupport.h"
#include "LargePointsTestSupport.h"

#include "GlobeVectorFixtures.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace Vantrel3D::GlobeRuntime {
namespace {

using namespace CellDrawTestSupport;
using CellStreamTestSupport::ogrCellIds;
using CellStreamTestSupport::waitFor;
using Job = VectorCellPresentationJob;

// A job whose callback keeps every result.
struct RecordingJob {
    RecordingJob()
    {
        job.callback = [this](Job::Result result) { results.push_back(std::move(result)); };
    }

    std::vector<Job::Result> results;
    Job job;
};

// Loads `cells` with a stream that stays alive for the suite.
VectorCellStream* loadedStream(const QString& path, const QList<QString>& cells)
{
    auto* stream = new VectorCellStream;
    std::optional<QString> finished;
    stream->loadFinished = [&finished](std::uint64_t, const QString& message) { finished = message; };
    stream->setView(path, GlobeVectorFixtures::pointsLayer, QString(), QJsonObject{}, cells, nullptr);
    EXPECT_TRUE(waitFor([&finished] { return finished.has_value(); }));
    stream->loadFinished = nullptr;
    EXPECT_EQ(finished.value_or(QStringLiteral("timeout")), QString());
    return stream;
}

class VectorCellPresentationJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CellStreamTestSupport::LargePoints points;
        ASSERT_NO_FATAL_FAILURE(CellStreamTestSupport::openLargePoints(points));
        s_dataset = points.dataset;
        const QString& path = points.path;
        // Base cells around the first point, and the level-1 coarse cells over them.
        s_fine = new QList<QString>(points.cellsAround());
        std::set<QString> coarse;
        for (const QString& key : *s_fine) {
            const GeographicQueryCell cell = *parseVectorCellKey(key);
            ASSERT_EQ(cell.fineLevel + cell.coarseLevel, 0u);
            coarse.insert(vectorCellKey({cell.x >> 1, cell.y >> 1, 0, 1}));
        }
        s_coarse = new QList<QString>(coarse.cbegin(), coarse.cend());
        s_fineStream = loadedStream(path, *s_fine);
        s_coarseStream = loadedStream(path, *s_coarse);
    }

    static void TearDownTestSuite()
    {
        delete s_fineStream;
        delete s_coarseStream;
        delete s_fine;
        delete s_coarse;
        GDALClose(s_dataset);
    }

    static std::set<QString> ogrIds(const QList<QString>& cells)
    {
        return ogrCellIds(s_dataset, GlobeVectorFixtures::pointsLayer, cells);
    }

    static Job::Input input(const VectorCellResidency& residency, const QList<QString>& cells, const char* colour)
    {
        Job::Input in;
        in.residency = residency;
        in.source.sourceKey = residency.sourceKey;
        in.source.style = colourStyle(colour);
        in.source.mesh = std::make_shared<VectorRenderMesh>();
        in.cells = cells;
        in.layerId = QStringLiteral("points");
        in.viewKey = QStringLiteral("view");
        return in;
    }

    static Job::Input fineInput(const char* colour) { return input(s_fineStream->residency(), *s_fine, colour); }

    static Job::Result present(Job::Input in)
    {
        return Job::presentCells(std::move(in), std::make_shared<std::atomic<bool>>(false), 7);
    }

    // The cells whose snapshots the view was built from.
    static QList<QString> viewCells(const Job::Result& result)
    {
        QList<QString> cells;
        for (const auto& snapshot : result.view.cellSnapshots) {
            cells.append(snapshot->cellKeys.front());
        }
        return cells;
    }

    // Every feature of the view's cells drawn exactly once.
    static void expectDrawnOnce(const Job::Result& result)
    {
        ASSERT_EQ(result.error.toStdString(), "");
        EXPECT_EQ(featureRecords(result.meshes), featureKeys(result.meshes).size());
        const QSet<QString> drawn = featureKeys(result.meshes);
        const std::set<QString> expected = ogrIds(viewCells(result));
        EXPECT_EQ(std::set<QString>(drawn.cbegin(), drawn.cend()), expected);
        EXPECT_FALSE(expected.empty());
    }

    // A coarse cell whose four base cells are all loaded.
    static QString coarseWithAllChildren(QList<QString>& children)
    {
        for (const QString& key : *s_coarse) {
            const GeographicQueryCell cell = *parseVectorCellKey(key);
            children.clear();
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    children.append(vectorCellKey({cell.x * 2 + dx, cell.y * 2 + dy, 0, 0}));
                }
            }
            if (std::all_of(children.cbegin(), children.cend(), [](const QString& c) { return s_fine->contains(c); })) {
                return key;
            }
        }
        return {};
    }

    static std::vector<std::shared_ptr<VectorImportResult>> publishedCoarse(const QList<QString>& keys)
    {
        std::vector<std::shared_ptr<VectorImportResult>> published;
        for (const QString& key : keys) {
            published.push_back(std::const_pointer_cast<VectorImportResult>(
                s_coarseStream->residency().entries.value(key).snapshot));
        }
        return published;
    }

    static inline GDALDatasetH s_dataset = nullptr;
    static inline VectorCellStream* s_fineStream = nullptr;
    static inline VectorCellStream* s_coarseStream = nullptr;
    static inline QList<QString>* s_fine = nullptr;
    static inline QList<QString>* s_coarse = nullptr;
};

TEST_F(VectorCellPresentationJobTest, EqualRequestsWhileRunningAddOneRunThatReusesTheCache)
{
    RecordingJob recording;
    Job& job = recording.job;
    auto& results = recording.results;
    job.request(fineInput("red"));
    job.request(fineInput("red"));
    job.request(fineInput("red"));
    EXPECT_TRUE(job.busy());
    ASSERT_TRUE(waitFor([&job] { return !job.busy(); }));
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        expectDrawnOnce(result);
        EXPECT_EQ(result.generation, results.front().generation);
        EXPECT_EQ(result.layerId, QStringLiteral("points"));
    }
    // The queued run continued from the first run's cache: nothing rebuilt.
    EXPECT_GT(results[0].drawCache.builds(), 0u);
    EXPECT_EQ(results[1].drawCache.builds(), results[0].drawCache.builds());
}

// A run that continues from an earlier run's cache presents the view a cold
// run presents, over the same cells, other colours and fewer cells alike.
TEST_F(VectorCellPresentationJobTest, ACarriedOverRunPresentsTheViewOfAColdRun)
{
    const QList<QString> fewer = s_fine->mid(0, s_fine->size() / 2);
    struct Step {
        const char* name;
        QList<QString> cells;
        const char* colour;
    };
    const Step steps[] = {{"same", *s_fine, "red"}, {"restyled", *s_fine, "blue"}, {"fewer cells", fewer, "blue"},
        {"all again", *s_fine, "blue"}};
    Job::Result previous = present(fineInput("red"));
    ASSERT_EQ(previous.error.toStdString(), "");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Job::Result cold = present(input(s_fineStream->residency(), step.cells, step.colour));
        Job::Input in = input(s_fineStream->residency(), step.cells, step.colour);
        in.drawCache = previous.drawCache;
        Job::Result carried = present(std::move(in));
        ASSERT_EQ(carried.error.toStdString(), "");
        ASSERT_EQ(cold.error.toStdString(), "");
        EXPECT_FALSE(carried.waiting);
        EXPECT_EQ(carried.view.attributes, cold.view.attributes);
        EXPECT_FALSE(carried.view.attributes.isEmpty());
        EXPECT_EQ(carried.view.recordCount, cold.view.recordCount);
        EXPECT_EQ(carried.view.totalRecords, cold.view.totalRecords);
        EXPECT_EQ(carried.view.hasMore, cold.view.hasMore);
        EXPECT_EQ(carried.view.completedCellKeys, cold.view.completedCellKeys);
        EXPECT_EQ(carried.view.attributeFields, cold.view.attributeFields);
        EXPECT_EQ(carried.view.style, cold.view.style);
        EXPECT_EQ(vectorImportResultBytes(carried.view), vectorImportResultBytes(cold.view));
        EXPECT_EQ(viewCells(carried), viewCells(cold));
        EXPECT_EQ(featureKeys(carried.meshes), featureKeys(cold.meshes));
        expectDrawnOnce(carried);
        previous = std::move(carried);
    }
}

TEST_F(VectorCellPresentationJobTest, ANewIdentityDropsTheActiveResult)
{
    RecordingJob recording;
    Job& job = recording.job;
    auto& results = recording.results;
    job.request(fineInput("red"));
    job.request(fineInput("blue"));
    ASSERT_TRUE(waitFor([&job] { return !job.busy(); }));
    ASSERT_EQ(results.size(), 1u);
    expectDrawnOnce(results[0]);
    for (const auto& mesh : results[0].meshes) {
        EXPECT_EQ(mesh->style.packedColor, packed(0, 0, 255));
    }
}

TEST_F(VectorCellPresentationJobTest, CancelledRunIsNotDelivered)
{
    Job job;
    int calls = 0;
    job.callback = [&calls](Job::Result) { ++calls; };
    job.request(fineInput("red"));
    job.cancel();
    EXPECT_TRUE(job.busy()); // the run still finishes
    ASSERT_TRUE(waitFor([&job] { return !job.busy(); }));
    EXPECT_EQ(calls, 0);
}

TEST_F(VectorCellPresentationJobTest, TransitionResultsWaitOrFail)
{
    // Nothing published and one requested cell not committed.
    Job::Input first = fineInput("red");
    first.transitions = true;
    first.cells.append(vectorCellKey({100, 100, 0, 0}));
    Job::Result result = present(std::move(first));
    EXPECT_TRUE(result.waiting);
    EXPECT_EQ(result.error, QString());
    EXPECT_FALSE(result.view.mesh);
    EXPECT_TRUE(result.meshes.empty());
    EXPECT_EQ(result.generation, 7u);

    // More to come and nothing to show.
    result = present(input(s_fineStream->residency(), {vectorCellKey({100, 100, 0, 0})}, "red"));
    EXPECT_TRUE(result.waiting);
    EXPECT_TRUE(result.meshes.empty());

    const auto published = publishedCoarse({s_coarse->front()});
    QList<QString> tooMany;
    for (int i = 0; i < 4097; ++i) {
        tooMany.append(vectorCellKey({i, 0, 0, 0}));
    }
    QList<QString> children;
    const QString coarse = coarseWithAllChildren(children);
    ASSERT_FALSE(coarse.isEmpty());
    const struct {
        QList<QString> cells;
        QString message;
    } failures[] = {
        {tooMany, QStringLiteral("Transition plan exceeds cell limit")},
        {{children.front(), coarse}, QStringLiteral("Overlapping cells within transition plan")},
        {{QStringLiteral("no cell")}, QStringLiteral("Invalid transition cell identity")},
    };
    for (const auto& failure : failures) {
        Job::Input in = input(s_fineStream->residency(), failure.cells, "red");
        in.transitions = true;
        in.source.cellSnapshots = published;
        result = present(std::move(in));
        EXPECT_EQ(result.error, failure.message);
        EXPECT_FALSE(result.waiting);
        EXPECT_TRUE(result.meshes.empty());
    }
}

TEST_F(VectorCellPresentationJobTest, PublishedCoarseCellStaysUntilItsFineCellsAreResident)
{
    QList<QString> children;
    const QString coarse = coarseWithAllChildren(children);
    ASSERT_FALSE(coarse.isEmpty());
    VectorCellResidency partial = s_fineStream->residency();
    partial.entries.remove(children.back());

    Job::Input in = input(partial, children, "red");
    in.transitions = true;
    in.source.cellSnapshots = publishedCoarse({coarse});
    Job::Result result = present(std::move(in));
    ASSERT_EQ(result.error, QString());
    EXPECT_FALSE(result.waiting);
    EXPECT_TRUE(result.view.hasMore);
    EXPECT_EQ(viewCells(result), QList<QString>{coarse});
    expectDrawnOnce(result);

    in = input(s_fineStream->residency(), children, "red");
    in.transitions = true;
    in.source.cellSnapshots = publishedCoarse({coarse});
    result = present(std::move(in));
    EXPECT_FALSE(result.view.hasMore);
    QList<QString> sorted = children;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(viewCells(result), sorted);
    expectDrawnOnce(result);
}

TEST_F(VectorCellPresentationJobTest, AScriptedZoomDrawsEveryPlannedFeatureOnce)
{
    RecordingJob recording;
    Job& job = recording.job;
    auto& results = recording.results;
    auto deliver = [&](Job::Input in) {
        in.transitions = true;
        const std::size_t before = results.size();
        job.request(std::move(in));
        EXPECT_TRUE(waitFor([&] { return !job.busy(); }));
        EXPECT_EQ(results.size(), before + 1);
    };

    // Coarse cells first, then the fine cells arriving in three steps.
    deliver(input(s_coarseStream->residency(), *s_coarse, "red"));
    ASSERT_FALSE(results.back().waiting);
    const auto coarseView = results.back().view.cellSnapshots;
    for (int step = 0; step < 3; ++step) {
        VectorCellResidency arriving = s_fineStream->residency();
        qsizetype index = 0;
        for (const QString& key : *s_fine) {
            if (index++ % 3 > step) {
                arriving.entries.remove(key);
            }
        }
        Job::Input in = input(arriving, *s_fine, "red");
        in.source.cellSnapshots = coarseView;
        deliver(std::move(in));
    }
    ASSERT_EQ(results.size(), 4u);
    for (const auto& result : results) {
        EXPECT_FALSE(result.waiting);
        expectDrawnOnce(result);
    }
    EXPECT_TRUE(results[1].view.hasMore);
    EXPECT_FALSE(results[3].view.hasMore);
    QList<QString> fine = *s_fine;
    std::sort(fine.begin(), fine.end());
    EXPECT_EQ(viewCells(results[3]), fine);
}

TEST_F(VectorCellPresentationJobTest, RapidRequestsDeliverTheLastIdentityLast)
{
    RecordingJob recording;
    Job& job = recording.job;
    auto& results = recording.results;
    for (int i = 0; i < 200; ++i) {
        job.request(fineInput(i % 2 == 0 ? "red" : "blue"));
        if (i % 10 == 0) {
            QCoreApplication::processEvents();
        }
    }
    ASSERT_TRUE(waitFor([&job] { return !job.busy(); }));
    ASSERT_FALSE(results.empty());
    for (std::size_t i = 1; i < results.size(); ++i) {
        EXPECT_LT(results[i - 1].generation, results[i].generation);
    }
    EXPECT_EQ(results.back().generation, 200u);
    expectDrawnOnce(results.back());
    for (const auto& mesh : results.back().meshes) {
        EXPECT_EQ(mesh->style.packedColor, packed(0, 0, 255));
    }
}

TEST_F(VectorCellPresentationJobTest, CallbacksMayDeleteOrReuseTheJob)
{
    auto* job = new Job;
    int calls = 0;
    job->callback = [&](Job::Result) {
        ++calls;
        delete job;
        job = nullptr;
    };
    job->request(fineInput("red"));
    ASSERT_TRUE(waitFor([&] { return job == nullptr; }));
    EXPECT_EQ(calls, 1);

    Job again;
    std::vector<Job::Result> results;
    again.callback = [&](Job::Result result) {
        results.push_back(std::move(result));
        if (results.size() == 1) {
            again.request(fineInput("blue"));
        }
    };
    again.request(fineInput("red"));
    ASSERT_TRUE(waitFor([&] { return !again.busy(); }));
    ASSERT_EQ(results.size(), 2u);
    expectDrawnOnce(results[1]);
}

// A hundred made cells, for a run long enough to be interrupted.
TEST(VectorCellPresentationJobLifetimeTest, DestroyedDuringARunCallsNothingAndReturnsEveryLease)
{
    DrawFixture fixture;
    QList<QString> cells;
    for (int i = 0; i < 100; ++i) {
        const QString key = cellKey(1000 + i, 2000);
        std::vector<Feature> list;
        for (int f = 0; f < 200; ++f) {
            list.push_back({QString::number(i * 1000 + f), 3});
        }
        VectorImportResult page = cellPage(key, list);
        page.mesh->meshKey = QStringLiteral("source/") + key;
        for (auto& record : page.mesh->features) {
            record.spatialKey = QStringLiteral("spatial/") + key;
        }
        fixture.admit(key, page);
        cells.append(key);
    }
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t rootBefore = root->state->used.load();
    const std::uint64_t leasingBefore = fixture.budget->state->used.load();
    int calls = 0;
    {
        Job job;
        job.callback = [&calls](Job::Result) { ++calls; };
        Job::Input in;
        in.residency = fixture.residency;
        in.source.sourceKey = testSourceKey();
        in.source.style = colourStyle("red");
        in.cells = cells;
        in.layerId = QStringLiteral("made");
        job.request(std::move(in));
        EXPECT_TRUE(job.busy());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(fixture.budget->state->used.load(), leasingBefore);
    EXPECT_EQ(root->state->used.load(), rootBefore);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
