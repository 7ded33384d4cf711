// What the draw cache's entries are estimated to keep alive, the leases their
// meshes carry, and the refusals when a budget or the byte limit is short.

#include "CellDrawTestSupport.h"

#include "globe/cells/VectorCellResidency.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace CellDrawTestSupport;
using Vantrel3D::GlobeRuntime::vectorImportResultBytes;
using Membership = VectorCellDrawCache::Membership;
using PresentationOwner = VectorCellDrawCache::PresentationOwner;

const QString leftCell = cellKey(1, 1);
const QString rightCell = cellKey(2, 1);

std::uint64_t recordBytes(const VectorRenderMesh& mesh)
{
    std::uint64_t bytes = 0;
    for (const auto& record : mesh.features) {
        bytes += 88 + 2 * static_cast<std::uint64_t>(
                     record.layerId.size() + record.featureKey.size() + record.spatialKey.size());
    }
    return bytes;
}

// Vertex bytes of the distinct blocks of `mesh`.
std::uint64_t blockBytes(const VectorRenderMesh& mesh)
{
    QSet<const void*> seen;
    std::uint64_t bytes = 0;
    for (const auto& chunk : mesh.vertices.chunks) {
        if (!seen.contains(chunk.block.get())) {
            seen.insert(chunk.block.get());
            bytes += 28 * static_cast<std::uint64_t>(chunk.block->records.size());
        }
    }
    return bytes;
}

// A fixture whose cache leases from its own budget, so that its charges can
// be read apart from the residency's.
struct Accounted : DrawFixture {
    std::shared_ptr<VectorSourceCacheBudget> leasing = std::make_shared<VectorSourceCacheBudget>(drawTestLimit, nullptr);
    std::shared_ptr<VectorSourceCacheBudget> blockBudget
        = std::make_shared<VectorSourceCacheBudget>(drawTestLimit, nullptr);

    PageOptions leasedBlocks() const
    {
        PageOptions options;
        options.admitted([budget = blockBudget](std::uint64_t bytes) -> std::shared_ptr<void> {
            return budget->tryAcquire(bytes);
        });
        return options;
    }

    VectorCellDrawCache cache(std::uint64_t byteLimit = drawTestLimit) const
    {
        return VectorCellDrawCache(byteLimit, VectorLabelBudget{}, leasing);
    }
};

// Resident snapshots are read by other threads at the same time (views,
// other updates): accounting must not even detach their chunk lists.
TEST(VectorCellDrawAccountingTest, AccountingLeavesTheResidentMeshUntouched)
{
    DrawFixture f;
    f.admit(leftCell, drawablePage(leftCell, {"1", "2"}));
    const auto resident = f.residency.currentSnapshot(leftCell);
    ASSERT_TRUE(resident && resident->mesh);
    const VertexArray reader = resident->mesh->vertices; // shares the chunk list
    ASSERT_TRUE(reader.chunks.isSharedWith(resident->mesh->vertices.chunks));
    VectorCellDrawCache cache(drawTestLimit, VectorLabelBudget{}, f.budget);
    EXPECT_FALSE(f.update(cache, {leftCell}, drawView(2, colourStyle("red"))).empty());
    EXPECT_TRUE(reader.chunks.isSharedWith(resident->mesh->vertices.chunks));
}

TEST(VectorCellDrawAccountingTest, ChunksOfLeasedSourceBlocksCostTheirRecordsOnly)
{
    Accounted f;
    f.admit(leftCell, drawablePage(leftCell, {"1", "2"}, 3, f.leasedBlocks()));
    VectorCellDrawCache cache = f.cache();
    const MeshList meshes = f.update(cache, {leftCell}, drawView(2, colourStyle("red")));
    ASSERT_EQ(meshes.size(), 1u);
    const auto& entry = VectorCellDrawCacheAccess::entries(cache)[leftCell];
    EXPECT_FALSE(entry.pinnedResult);
    EXPECT_EQ(entry.pinnedResultBytes, 0u);
    const auto* owner = static_cast<const PresentationOwner*>(meshes[0]->owner.get());
    EXPECT_FALSE(owner->retainedResult);
    EXPECT_EQ(owner->metadataLease, entry.metadataLease);
    EXPECT_EQ(entry.chunkOwners.value(meshes[0]->meshKey), meshes[0]->owner);
    ASSERT_TRUE(entry.labelMesh); // empty, but leased like a chunk
    EXPECT_TRUE(entry.labelMesh->owner);

    // Metadata, the chunk's record and feature records, the empty label
    // mesh's record and the ownership list: nothing for the vertices.
    const std::uint64_t list = VectorCellDrawCacheAccess::listBytes(entry.ownership);
    const std::uint64_t chunkNew = 352 + recordBytes(*meshes[0]);
    EXPECT_EQ(f.leasing->state->used.load(), list + 4096 + chunkNew + 352);
    EXPECT_EQ(entry.estimatedBytes, 4096 + chunkNew + 352 + blockBytes(*meshes[0]) + list);
}

TEST(VectorCellDrawAccountingTest, AnUnleasedSharedSourceBlockPinsTheResult)
{
    Accounted f;
    f.admit(leftCell, drawablePage(leftCell, {"1", "2"}));
    VectorCellDrawCache cache = f.cache();
    MeshList meshes = f.update(cache, {leftCell}, drawView(2, colourStyle("red")));
    ASSERT_EQ(meshes.size(), 1u);
    auto resident = f.residency.currentSnapshot(leftCell);
    const auto& entry = VectorCellDrawCacheAccess::entries(cache)[leftCell];
    EXPECT_EQ(entry.pinnedResult, resident);
    EXPECT_EQ(entry.pinnedResultBytes, vectorImportResultBytes(*resident));
    const std::uint64_t list = VectorCellDrawCacheAccess::listBytes(entry.ownership);
    EXPECT_EQ(entry.estimatedBytes, 4096 + 352 + recordBytes(*meshes[0]) + 352 + entry.pinnedResultBytes + list);
    EXPECT_EQ(static_cast<const PresentationOwner*>(meshes[0]->owner.get())->retainedResult, resident);
    // The chunk views the result's blocks: each is counted once per entry.
    QSet<const void*> seen;
    EXPECT_EQ(VectorCellDrawCacheAccess::uniqueBytes(entry, seen), entry.estimatedBytes);
    EXPECT_EQ(VectorCellDrawCacheAccess::uniqueBytes(entry, seen), entry.estimatedBytes - blockBytes(*resident->mesh));

    // The residency lets go; the drawn chunk keeps the result alive.
    const std::weak_ptr<const VectorImportResult> watched = resident;
    resident.reset();
    f.residency.retainCells({});
    cache.clear();
    EXPECT_FALSE(watched.expired());
    meshes.clear();
    EXPECT_TRUE(watched.expired());
}

TEST(VectorCellDrawAccountingTest, BlocksSharedByTwoCellsCountOnce)
{
    Accounted f;
    VectorImportResult first = drawablePage(leftCell, {"1", "2"}, 3, f.leasedBlocks());
    VectorImportResult second = drawablePage(rightCell, {"3", "4"}, 3);
    second.mesh->vertices = first.mesh->vertices; // the same block
    f.admit(leftCell, first);
    f.admit(rightCell, second);
    VectorCellDrawCache cache = f.cache();
    EXPECT_EQ(cache.retainedBytes(), 0u);
    const MeshList meshes = f.update(cache, {leftCell, rightCell}, drawView(4, colourStyle("red")));
    ASSERT_EQ(meshes.size(), 2u);
    ASSERT_EQ(meshes[0]->vertices.chunks[0].block, meshes[1]->vertices.chunks[0].block);
    const std::uint64_t shared = blockBytes(*meshes[0]);
    ASSERT_GT(shared, 0u);

    const auto& entries = VectorCellDrawCacheAccess::entries(cache);
    const std::uint64_t a = entries[leftCell].estimatedBytes;
    const std::uint64_t b = entries[rightCell].estimatedBytes;
    EXPECT_EQ(cache.retainedBytes(), a + b - shared);

    QSet<const void*> seen;
    EXPECT_EQ(VectorCellDrawCacheAccess::uniqueBytes(entries[leftCell], seen), a);
    EXPECT_EQ(VectorCellDrawCacheAccess::uniqueBytes(entries[rightCell], seen), b - shared);
    // Again with the same set: every block of the entry is known now.
    EXPECT_EQ(VectorCellDrawCacheAccess::uniqueBytes(entries[leftCell], seen), a - shared);

    // A limit of exactly the retained bytes holds; one byte less fails the
    // second cell.
    const std::uint64_t retained = cache.retainedBytes();
    VectorCellDrawCache exact = f.cache(retained);
    f.update(exact, {leftCell, rightCell}, drawView(4, colourStyle("red")));
    VectorCellDrawCache shortOne = f.cache(retained - 1);
    const QString error = f.failure(shortOne, {leftCell, rightCell}, drawView(4, colourStyle("red")));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cell draw retained-payload budget exceeded: cell=") + rightCell
        + QStringLiteral(" preparedBytes=") + QString::number(a)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral(" preparedCells=1 desiredCells=2 ")));
}

TEST(VectorCellDrawAccountingTest, AZeroByteLimitFailsTheFirstEntry)
{
    Accounted f;
    f.admit(leftCell, drawablePage(leftCell, {"1"}));
    f.admit(rightCell, drawablePage(rightCell, {"2"}));
    VectorCellDrawCache cache = f.cache(0);
    const QString error = f.failure(cache, {rightCell, leftCell}, drawView(2, colourStyle("red")));
    const QRegularExpression pattern(QStringLiteral(
        "^Cell draw retained-payload budget exceeded: cell=(.+) preparedBytes=0 cellBytes=(\\d+) limitBytes=0 "
        "preparedCells=0 desiredCells=2 sourceBytes=0 presentationBytes=0 candidateSourceBytes=(\\d+)\\.$"));
    const auto match = pattern.match(error);
    ASSERT_TRUE(match.hasMatch()) << error.toStdString();
    EXPECT_EQ(match.captured(1), rightCell);
    EXPECT_GT(match.captured(2).toULongLong(), 0u);
    // The pinned result of the refused cell.
    EXPECT_EQ(match.captured(3).toULongLong(), vectorImportResultBytes(*f.residency.currentSnapshot(rightCell)));
    EXPECT_EQ(f.leasing->state->used.load(), 0u);
}

TEST(VectorCellDrawAccountingTest, DeniedMetadataAndChunkLeasesFailTheUpdate)
{
    DrawFixture f;
    f.admit(leftCell, drawablePage(leftCell, {"1", "2"}));
    f.admit(rightCell, drawablePage(rightCell, {"3"}));
    VectorCellDrawCache lists;
    Membership membership;
    QString error;
    ASSERT_TRUE(lists.prepareMembership(f.residency, {leftCell, rightCell}, membership, error));

    auto small = std::make_shared<VectorSourceCacheBudget>(4095, nullptr);
    VectorCellDrawCache noRoom(drawTestLimit, VectorLabelBudget{}, small);
    EXPECT_EQ(f.failure(noRoom, {leftCell, rightCell}, drawView(3, colourStyle("red")), nullptr, &membership),
        QStringLiteral("Cell presentation metadata budget exceeded."));

    auto tight = std::make_shared<VectorSourceCacheBudget>(4096 + 100, nullptr);
    VectorCellDrawCache chunkless(drawTestLimit, VectorLabelBudget{}, tight);
    error = f.failure(chunkless, {leftCell, rightCell}, drawView(3, colourStyle("red")), nullptr, &membership);
    const QRegularExpression pattern(QStringLiteral(
        "^Shared chunk presentation budget exceeded: cell=(.+) chunkBytes=(\\d+) aggregateNewBytes=(\\d+) "
        "rootBytes=(\\d+) cacheBytes=(\\d+) snapshotBytes=(\\d+) presentationBudgetBytes=(\\d+) "
        "oldEntryEstimatedBytes=(\\d+) oldEntries=(\\d+) preparedEntries=(\\d+); retained coverage is still pinned\\. "
        "sourceBlockOccurrences=(\\d+) sourceStorageSum=(\\d+) sourcePayloadSum=(\\d+) drawBlockOccurrences=(\\d+) "
        "drawStorageSum=(\\d+) drawPayloadSum=(\\d+) \\(sums include shared aliases\\)\\.$"));
    const auto match = pattern.match(error);
    ASSERT_TRUE(match.hasMatch()) << error.toStdString();
    const auto value = [&match](int i) { return match.captured(i).toULongLong(); };
    EXPECT_EQ(match.captured(1), leftCell);
    const auto source = f.residency.currentSnapshot(leftCell)->mesh;
    std::uint64_t records = 0;
    for (const auto& record : source->features) {
        records += 88 + 2 * static_cast<std::uint64_t>(record.layerId.size() + record.featureKey.size()
                                                       + QStringLiteral("spatial/").size() + leftCell.size());
    }
    EXPECT_EQ(value(2), 352 + records);
    EXPECT_EQ(value(3), 4096 + (352 + records) + 352);
    EXPECT_EQ(value(6), f.budget->state->used.load());
    EXPECT_EQ(value(7), 4096u); // the metadata lease of the cell
    EXPECT_EQ(value(8), 0u);
    EXPECT_EQ(value(9), 0u);
    EXPECT_EQ(value(10), 0u);
    // Each cell's mesh has one block; the cell's one chunk views it.
    EXPECT_EQ(value(11), 2u);
    EXPECT_EQ(value(13), 28u * (6 + 3));
    EXPECT_EQ(value(14), 1u);
    EXPECT_EQ(value(16), 28u * 6);
    EXPECT_EQ(tight->state->used.load(), 0u);
}

TEST(VectorCellDrawAccountingTest, LeasesLastAsLongAsTheirMeshes)
{
    Accounted f;
    f.admit(leftCell, drawablePage(leftCell, {"1", "2", "3"}));
    f.admit(rightCell, drawablePage(rightCell, {"3", "4"}, 3, f.leasedBlocks()));
    const std::uint64_t resident = f.budget->state->used.load();
    MeshList drawn; // what a renderer still holds
    {
        VectorCellDrawCache cache = f.cache();
        f.update(cache, {leftCell, rightCell}, drawView(4, colourStyle("red")));
        f.update(cache, {leftCell, rightCell}, drawView(4, colourStyle("blue")));
        VectorCellDrawCache copy = cache;
        f.failure(copy, {leftCell, rightCell}, drawView(4, colourStyle("bad colour")));
        drawn = f.update(cache, {leftCell, rightCell}, drawView(4, colourStyle("green"), 5.0f));
        f.update(copy, {leftCell}, drawView(3, colourStyle("red")));
        EXPECT_GT(f.leasing->state->used.load(), 0u);
    }
    // The renderer's meshes keep their chunk, restyle and metadata leases.
    std::uint64_t held = 0;
    for (const auto& mesh : drawn) {
        held += static_cast<const PresentationOwner*>(mesh->owner.get())->lease ? 1 : 0;
    }
    EXPECT_EQ(held, drawn.size());
    EXPECT_GE(f.leasing->state->used.load(), 4096u + 352u * drawn.size());
    drawn.clear();
    EXPECT_EQ(f.leasing->state->used.load(), 0u);
    EXPECT_EQ(f.budget->state->used.load(), resident);
}

} // namespace
