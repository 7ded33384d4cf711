#include "CellResidencyTestSupport.h"

#include "globe/cells/VectorCellAdmission.h"
#include "globe/cells/VectorCellView.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

namespace {

using namespace CellTestSupport;
using Vantrel3D::GlobeRuntime::admitCellPage;
using Vantrel3D::GlobeRuntime::buildVectorCellView;
using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;

constexpr std::uint64_t residencyTestLimit = 134217728;

void admitWhole(VectorCellResidency& residency, const QString& cell, std::initializer_list<const char*> keys)
{
    QString error;
    ASSERT_TRUE(admitCellPage(residency, cell, beginLoad(residency, cell), cellPage(cell, features(keys)), error))
        << error.toStdString();
}

TEST(VectorCellResidencyTest, AnEmptyBudgetMeansTheSharedSnapshotBudget)
{
    const auto shared = VectorCellResidency::sharedSnapshotBudget();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, VectorCellResidency::sharedSnapshotBudget());
    EXPECT_EQ(shared->state->limit, 134217728u);
    EXPECT_EQ(shared->parent, VectorSourceCacheBudget::sharedCpuRoot());

    const VectorCellResidency residency(1000, 7);
    EXPECT_EQ(residency.budget, shared);
    EXPECT_EQ(residency.byteLimit, 1000u);
    EXPECT_EQ(residency.cellLimit, 7u);
    EXPECT_EQ(residency.lastGeneration, 0u);
    EXPECT_TRUE(residency.entries.isEmpty());
    EXPECT_TRUE(residency.sourceKey.isEmpty());
    EXPECT_EQ(residency.residentBytes(), 0u);
}

TEST(VectorCellResidencyTest, ReleasingAPendingLoadKeepsOnlyCommittedContent)
{
    const auto budget = std::make_shared<VectorSourceCacheBudget>(residencyTestLimit, nullptr);
    VectorCellResidency residency(residencyTestLimit, 100, budget);
    const QString fresh = cellKey(1, 1);
    const QString committed = cellKey(2, 2);
    admitWhole(residency, committed, {"1"});
    const auto kept = residency.entries[committed].snapshot;

    QString error;
    const std::uint64_t first = beginLoad(residency, fresh);
    ASSERT_TRUE(admitCellPage(residency, fresh, first,
        cellPage(fresh, features({"2"}), PageOptions().open(testCursor())), error));
    const std::uint64_t reload = beginLoad(residency, committed);
    ASSERT_TRUE(admitCellPage(residency, committed, reload,
        cellPage(committed, features({"3"}), PageOptions().open(testCursor())), error));
    EXPECT_EQ(residency.currentSnapshot(committed), kept); // committed content wins over pending

    residency.releasePending(fresh, first + 100); // another load: nothing happens
    EXPECT_TRUE(residency.entries.contains(fresh));
    residency.releasePending(fresh, first);
    EXPECT_FALSE(residency.entries.contains(fresh));
    EXPECT_FALSE(residency.currentSnapshot(fresh));

    residency.releasePending(committed, reload);
    ASSERT_TRUE(residency.entries.contains(committed));
    const VectorCellResidency::ResidencyEntry& entry = residency.entries[committed];
    EXPECT_EQ(entry.snapshot, kept);
    EXPECT_FALSE(entry.pendingSnapshot);
    EXPECT_EQ(entry.pendingBytes, 0u);
    EXPECT_EQ(entry.pendingGeneration, 0u);
    EXPECT_EQ(residency.residentBytes(), entry.snapshotBytes);
}

TEST(VectorCellResidencyTest, EveryLeaseReturnsWhenSnapshotsAreDropped)
{
    const auto root = std::make_shared<VectorSourceCacheBudget>(residencyTestLimit, nullptr);
    const auto budget = std::make_shared<VectorSourceCacheBudget>(residencyTestLimit, root);
    {
        VectorCellResidency residency(residencyTestLimit, 100, budget);
        admitWhole(residency, cellKey(1, 1), {"1", "2"});
        admitWhole(residency, cellKey(2, 1), {"2", "3"});
        admitWhole(residency, cellKey(3, 1), {"4"});
        admitWhole(residency, cellKey(1, 1), {"1"}); // replaces the first snapshot
        const std::uint64_t used = budget->state->used.load();
        EXPECT_GT(used, 0u);
        EXPECT_EQ(root->state->used.load(), used);

        residency.retainCells({cellKey(1, 1), cellKey(2, 1)});
        EXPECT_EQ(residency.entries.keys(), (QList<QString>{cellKey(1, 1), cellKey(2, 1)}));
        EXPECT_LT(budget->state->used.load(), used);

        // A view keeps its snapshots, and their charge, past the residency.
        VectorImportResult source;
        source.sourceKey = testSourceKey();
        VectorImportResult view;
        QString error;
        ASSERT_TRUE(buildVectorCellView(
            residency, residency.entries.keys(), source, view, error, residencyTestLimit, true));
        const std::uint64_t viewed = budget->state->used.load();
        residency.retainCells({});
        EXPECT_TRUE(residency.entries.isEmpty());
        EXPECT_EQ(budget->state->used.load(), viewed);
        view = VectorImportResult();
        EXPECT_EQ(budget->state->used.load(), 0u);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
    EXPECT_EQ(root->state->used.load(), 0u);
}

} // namespace
