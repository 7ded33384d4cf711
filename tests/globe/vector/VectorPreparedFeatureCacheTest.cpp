#include "globe/vector/VectorPreparedFeatureCache.h"

#include "CacheBudgetTree.h"

#include "globe/vector/BudgetAdmission.h"
#include "globe/vector/VectorMeshInstances.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <set>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vertex = GlobeRenderVertex<GlobeVectorVertexTag>;

using BudgetTree = CacheBudgetTree;

VectorVertexArray makeArray(int vertices, VectorVertexArray::Admission admission = {})
{
    VectorVertexArray array(std::move(admission));
    for (int i = 0; i < vertices; ++i) {
        Vertex vertex;
        vertex.position = {float(i), 0.0f, 0.0f};
        array.appendVertex(vertex);
    }
    return array;
}

// What the cache charges for the distinct blocks of an array.
std::uint64_t blockBytes(const VectorVertexArray& array)
{
    std::set<const VectorVertexArray::Block*> seen;
    std::uint64_t bytes = 0;
    for (const auto& chunk : array.chunks) {
        if (seen.insert(chunk.block.get()).second) {
            bytes += 352 + 28 * chunk.block->records.capacity();
        }
    }
    return bytes;
}

std::uint64_t baseBytes(const QString& key, const VectorVertexArray& array)
{
    return 2 * key.capacity() + 128 * array.chunks.size() + 1024;
}

TEST(VectorPreparedFeatureCacheTest, StartsEmptyWithItsBudget)
{
    BudgetTree tree(1 << 20);
    const VectorPreparedFeatureCache prepared(1000, tree.budget);
    EXPECT_EQ(prepared.hits, 0u);
    EXPECT_EQ(prepared.misses, 0u);
    EXPECT_EQ(prepared.peakBytes, 0);
    EXPECT_EQ(prepared.budget, tree.budget);
    EXPECT_EQ(prepared.cache.budget, tree.budget);
    EXPECT_EQ(prepared.cache.counters().byteLimit, 1000u);
    EXPECT_EQ(prepared.cache.counters().entryLimit, VectorPreparedArrayCache::unlimited);
}

TEST(VectorPreparedFeatureCacheTest, StoringOneArrayTwiceChargesItsBlocksOnce)
{
    BudgetTree tree(4 << 20);
    VectorPreparedFeatureCache prepared(4 << 20, tree.budget);
    auto array = std::make_unique<VectorVertexArray>(makeArray(5000));
    ASSERT_EQ(array->chunks.size(), 2);
    const std::uint64_t blocks = blockBytes(*array);
    const QString first = QStringLiteral("feature/1");
    const QString second = QStringLiteral("feature/1/copy");

    ASSERT_TRUE(prepared.store(first, *array));
    EXPECT_EQ(tree.used(), baseBytes(first, *array) + blocks);
    EXPECT_EQ(prepared.cache.counters().bytes, baseBytes(first, *array) + blocks);

    ASSERT_TRUE(prepared.store(second, *array));
    EXPECT_EQ(tree.used(), baseBytes(first, *array) + baseBytes(second, *array) + blocks)
        << "the second store finds every block leased";
    EXPECT_EQ(prepared.cache.counters().bytes, baseBytes(first, *array) + baseBytes(second, *array) + 2 * blocks)
        << "the cache's own limit counts whole arrays";
    EXPECT_EQ(std::uint64_t(prepared.peakBytes), prepared.cache.counters().bytes);

    // The stored copy shares the blocks and carries the budget's admission,
    // so growing a copy of it is charged too.
    auto held = prepared.cache.get(first);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->chunks.front().block, array->chunks.front().block);
    EXPECT_EQ(held->chunks.front().block->extraLeases.size(), 2u) << "each store attaches its chunk lease, the second empty";
    VectorVertexArray grown(*held);
    const std::uint64_t before = tree.used();
    grown.appendVertex(Vertex{});
    EXPECT_GT(tree.used(), before);
    grown.clear();

    // A held value keeps its entry lease after the cache lets it go, and the
    // chunk lease stays with the blocks while anything holds them.
    const std::uint64_t firstBase = baseBytes(first, *array);
    prepared.cache.clear();
    EXPECT_EQ(tree.used(), firstBase + blocks);
    array.reset();
    EXPECT_EQ(tree.used(), firstBase + blocks);
    held.reset();
    EXPECT_EQ(tree.used(), 0u);
}

TEST(VectorPreparedFeatureCacheTest, BudgetReturnsToZeroOnceEverythingIsDropped)
{
    BudgetTree tree(4 << 20);
    {
        VectorPreparedFeatureCache prepared(4 << 20, tree.budget);
        const VectorVertexArray array = makeArray(100);
        ASSERT_TRUE(prepared.store(QStringLiteral("a"), array));
        ASSERT_TRUE(prepared.store(QStringLiteral("b"), array));
        EXPECT_GT(tree.used(), 0u);
    }
    EXPECT_EQ(tree.used(), 0u);
    EXPECT_EQ(tree.root->state->used.load(), 0u);
}

TEST(VectorPreparedFeatureCacheTest, BlocksSharedWithinAnArrayAreCountedOnce)
{
    BudgetTree tree(4 << 20);
    VectorPreparedFeatureCache prepared(4 << 20, tree.budget);
    const VectorVertexArray part = makeArray(10);
    VectorVertexArray doubled;
    doubled.append(part);
    doubled.append(part);
    ASSERT_EQ(doubled.chunks.size(), 2);
    const QString key = QStringLiteral("twice");
    ASSERT_TRUE(prepared.store(key, doubled));
    EXPECT_EQ(prepared.cache.counters().bytes, baseBytes(key, doubled) + blockBytes(part));
    EXPECT_EQ(tree.used(), baseBytes(key, doubled) + blockBytes(part));
}

TEST(VectorPreparedFeatureCacheTest, BlocksLeasedElsewhereAreNotChargedAgain)
{
    BudgetTree tree(4 << 20);
    auto other = std::make_shared<ResourceAdmissionBudget>(4 << 20, nullptr);
    VectorPreparedFeatureCache prepared(4 << 20, tree.budget);
    const VectorVertexArray array = makeArray(100, budgetAdmission(other));
    ASSERT_TRUE(array.chunks.front().block->capacityLease);
    const QString key = QStringLiteral("leased");
    ASSERT_TRUE(prepared.store(key, array));
    EXPECT_EQ(tree.used(), baseBytes(key, array));
    EXPECT_EQ(prepared.cache.counters().bytes, baseBytes(key, array) + blockBytes(array));
}

TEST(VectorPreparedFeatureCacheTest, ArrayAboveTheCacheLimitIsChargedBesideIt)
{
    BudgetTree tree(1 << 20);
    VectorPreparedFeatureCache prepared(2000, tree.budget);
    const VectorVertexArray array = makeArray(100);
    const QString key = QStringLiteral("large");
    ASSERT_TRUE(prepared.store(key, array));
    EXPECT_FALSE(prepared.cache.get(key));
    EXPECT_EQ(prepared.cache.counters().entries, 0u);
    EXPECT_EQ(tree.used(), blockBytes(array)) << "the detached entry lease went with the unheld copy";
    EXPECT_EQ(prepared.peakBytes, 0);
}

TEST(VectorPreparedFeatureCacheTest, RefusedBlockLeaseLeavesTheCacheAlone)
{
    BudgetTree tree(2000);
    VectorPreparedFeatureCache prepared(1 << 20, tree.budget);
    const VectorVertexArray array = makeArray(3000);
    EXPECT_FALSE(prepared.store(QStringLiteral("refused"), array));
    EXPECT_EQ(prepared.cache.counters().entries, 0u);
    EXPECT_EQ(tree.used(), 0u);
    EXPECT_TRUE(array.chunks.front().block->extraLeases.empty());
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
