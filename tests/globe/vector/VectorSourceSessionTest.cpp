#include "globe/vector/VectorSourceSession.h"

#include "VectorSourceFixtures.h"

#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <gdal.h>

#include <memory>
#include <thread>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Vantrel::Viewer::FeatureSources::Tests::openDatasetCount;

class VectorSourceSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        s_folder = std::make_unique<QTemporaryDir>();
        s_path = VectorSourceFixtures::writeCategoryDataset(s_folder->path(), QStringLiteral("GPKG"));
        ASSERT_FALSE(s_path.isEmpty());
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    static void* openHandle()
    {
        return GDALOpenEx(s_path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    }

    static std::shared_ptr<const std::vector<int>> ids(int count)
    {
        return std::make_shared<const std::vector<int>>(static_cast<std::size_t>(count), 1);
    }

    static std::unique_ptr<QTemporaryDir> s_folder;
    static QString s_path;
};

std::unique_ptr<QTemporaryDir> VectorSourceSessionTest::s_folder;
QString VectorSourceSessionTest::s_path;

TEST_F(VectorSourceSessionTest, FreshSessionHasItsDefaults)
{
    const auto session = std::make_shared<VectorSourceSession>(nullptr);
    EXPECT_TRUE(session->fieldNames.isEmpty());
    EXPECT_EQ(session->featureCount, -1);
    EXPECT_EQ(session->sourceEpsg, 0);
    EXPECT_EQ(session->dataset, nullptr);
    ASSERT_TRUE(session->state);
    const VectorSourceSession::State& state = *session->state;
    EXPECT_TRUE(state.path.isEmpty());
    EXPECT_TRUE(state.sourceCrs.isEmpty());
    EXPECT_TRUE(state.indexKind.isEmpty());
    EXPECT_EQ(state.layerIndex, -1);
    EXPECT_FALSE(state.featureSource);
    EXPECT_FALSE(state.transformer);
    EXPECT_EQ(state.activeCancel, nullptr);
    EXPECT_FALSE(state.progress);
    EXPECT_EQ(state.openGeneration.load(), 0u);
    EXPECT_EQ(state.denseRecordCount.load(), -1);
    EXPECT_EQ(state.pageReads, 0u);
    EXPECT_EQ(state.preparedFeatures.peakBytes, 0);

    constexpr std::uint64_t unlimited = ~std::uint64_t{0};
    const auto shared = VectorSourceCacheBudget::shared();
    const struct {
        const char* name;
        CacheCounters counters;
        std::shared_ptr<VectorSourceCacheBudget> budget;
        std::uint64_t byteLimit;
        std::uint64_t entryLimit;
    } caches[] = {
        {"cell record ids", state.cellRecordIds.cache.counters(state.cellRecordIds.hits, state.cellRecordIds.misses),
            state.cellRecordIds.cache.budget, 8388608, 256},
        {"request record ids",
            state.requestRecordIds.cache.counters(state.requestRecordIds.hits, state.requestRecordIds.misses),
            state.requestRecordIds.cache.budget, 8388608, 1},
        {"prepared features",
            state.preparedFeatures.cache.counters(state.preparedFeatures.hits, state.preparedFeatures.misses),
            state.preparedFeatures.budget, 67108864, unlimited},
        {"source features",
            state.sourceFeatures.cache.counters(state.sourceFeatures.hits, state.sourceFeatures.misses),
            state.sourceFeatures.cache.budget, 33554432, unlimited},
        {"density summaries", state.densitySummaries.counters(), state.densitySummaries.budget, 8192, 2},
    };
    for (const auto& cache : caches) {
        SCOPED_TRACE(cache.name);
        EXPECT_EQ(cache.budget, shared);
        EXPECT_EQ(cache.counters.byteLimit, cache.byteLimit);
        EXPECT_EQ(cache.counters.entryLimit, cache.entryLimit);
        EXPECT_EQ(cache.counters.bytes, 0u);
        EXPECT_EQ(cache.counters.peakBytes, 0u);
        EXPECT_EQ(cache.counters.entries, 0u);
        EXPECT_EQ(cache.counters.hits, 0u);
        EXPECT_EQ(cache.counters.misses, 0u);
        EXPECT_EQ(cache.counters.evictions, 0u);
    }
    EXPECT_EQ(state.preparedFeatures.cache.budget, shared);
}

TEST_F(VectorSourceSessionTest, OwnsItsDatasetUntilItGoes)
{
    void* handle = openHandle();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(openDatasetCount(s_path), 1);
    auto session = std::make_shared<VectorSourceSession>(handle);
    EXPECT_EQ(session->dataset, handle);
    EXPECT_EQ(openDatasetCount(s_path), 1);
    session.reset();
    EXPECT_EQ(openDatasetCount(s_path), 0);
}

TEST_F(VectorSourceSessionTest, TeardownClosesTheFeatureSourceBeforeTheCachesAndTheDatasetLast)
{
    auto session = std::make_shared<VectorSourceSession>(openHandle());
    ASSERT_NE(session->dataset, nullptr);
    VectorSourceSession::State& state = *session->state;
    state.featureSource = std::make_unique<GdalShapefileFeatureSource>(
        s_path, SpatialIndexType::RTree, false, nullptr, nullptr, nullptr, -1);
    ASSERT_TRUE(state.featureSource->open());
    ASSERT_FALSE(state.featureSource->attributes(1).isEmpty());
    ASSERT_GE(openDatasetCount(s_path), 2) << "the feature source reads through datasets of its own";

    // Only the cache holds this value, so it goes with the cache.
    int openWhenReleased = -1;
    std::shared_ptr<const VectorSourceFeature> feature(
        new VectorSourceFeature, [&openWhenReleased](const VectorSourceFeature* value) {
            openWhenReleased = openDatasetCount(s_path);
            delete value;
        });
    ASSERT_TRUE(state.sourceFeatures.cache.put(1, std::move(feature), 2048));
    session.reset();
    EXPECT_EQ(openWhenReleased, 1) << "feature source closed, the session's handle still open";
    EXPECT_EQ(openDatasetCount(s_path), 0);
}

TEST_F(VectorSourceSessionTest, ReclaimersOutlivingTheSessionAnswerNothing)
{
    auto session = std::make_shared<VectorSourceSession>(nullptr);
    ASSERT_TRUE(session->state->cellRecordIds.cache.put(QStringLiteral("cell"), ids(4), 64));
    std::vector<std::shared_ptr<ResourceAdmissionBudget::Reclaimer>> reclaimers{
        session->state->cellRecordIds.cache.reclaimer, session->state->requestRecordIds.cache.reclaimer,
        session->state->preparedFeatures.cache.reclaimer, session->state->sourceFeatures.cache.reclaimer,
        session->state->densitySummaries.reclaimer};
    EXPECT_NE(reclaimers.front()->oldestStamp(), 0u);
    session.reset();
    for (const auto& reclaimer : reclaimers) {
        EXPECT_EQ(reclaimer->oldestStamp(), 0u);
        EXPECT_FALSE(reclaimer->reclaim(1));
    }
}

TEST_F(VectorSourceSessionTest, AFullSharedBudgetEvictsFromTheSessionsCaches)
{
    const auto shared = VectorSourceCacheBudget::shared();
    auto session = std::make_shared<VectorSourceSession>(nullptr);
    auto& cells = session->state->cellRecordIds.cache;
    ASSERT_TRUE(cells.put(QStringLiteral("a"), ids(16), 4096));
    ASSERT_TRUE(cells.put(QStringLiteral("b"), ids(16), 4096));
    const std::uint64_t used = shared->state->used.load();
    ASSERT_GE(used, 8192u);

    // Room for everything but one of the two entries.
    auto lease = shared->tryAcquire(shared->state->limit - used + 4096);
    EXPECT_TRUE(lease);
    EXPECT_EQ(cells.counters().evictions, 1u);
    EXPECT_FALSE(cells.get(QStringLiteral("a"))) << "the older entry went";
    EXPECT_TRUE(cells.get(QStringLiteral("b")));
    lease.reset();
    session.reset();
    EXPECT_EQ(shared->state->used.load(), used - 8192);
}

TEST_F(VectorSourceSessionTest, SharedBudgetReclaimsSafelyWhileASessionIsDestroyed)
{
    const auto shared = VectorSourceCacheBudget::shared();
    const std::uint64_t before = shared->state->used.load();
    for (int round = 0; round < 100; ++round) {
        auto session = std::make_shared<VectorSourceSession>(nullptr);
        ASSERT_TRUE(session->state->cellRecordIds.cache.put(QStringLiteral("cell"), ids(8), 1024));
        // Which side wins a round is up to the scheduler; neither may touch
        // freed memory or lose a charge.
        std::thread destroyer([owned = std::move(session)]() mutable { owned.reset(); });
        auto lease = shared->tryAcquire(shared->state->limit);
        destroyer.join();
        lease.reset();
    }
    EXPECT_EQ(shared->state->used.load(), before);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
