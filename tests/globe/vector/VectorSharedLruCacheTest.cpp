#include "globe/vector/VectorSharedLruCache.h"

#include "CacheBudgetTree.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

using IdCache = VectorSharedLruCache<QString, std::vector<int>>;
using IntCache = VectorSharedLruCache<int, int>;
constexpr std::uint64_t unlimited = IdCache::unlimited;

using BudgetTree = CacheBudgetTree;

std::shared_ptr<const int> value(int v)
{
    return std::make_shared<const int>(v);
}

TEST(VectorSharedLruCacheTest, StartsEmptyWithItsLimits)
{
    BudgetTree tree(1000);
    const IntCache cache(500, tree.budget, 3);
    const CacheCounters counters = cache.counters(4, 5);
    EXPECT_EQ(counters.bytes, 0u);
    EXPECT_EQ(counters.peakBytes, 0u);
    EXPECT_EQ(counters.entries, 0u);
    EXPECT_EQ(counters.byteLimit, 500u);
    EXPECT_EQ(counters.entryLimit, 3u);
    EXPECT_EQ(counters.hits, 4u);
    EXPECT_EQ(counters.misses, 5u);
    EXPECT_EQ(counters.evictions, 0u);
    EXPECT_EQ(cache.budget, tree.budget);
    EXPECT_THROW(IntCache(1, nullptr, 1), std::invalid_argument);
}

TEST(VectorSharedLruCacheTest, PutChargesUntilTheLastHolderLetsGo)
{
    BudgetTree tree(1000);
    IntCache cache(500, tree.budget, unlimited);
    std::shared_ptr<const int> held = cache.put(1, value(11), 100);
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, 11);
    EXPECT_EQ(tree.used(), 100u);
    EXPECT_EQ(tree.root->state->used.load(), 100u);
    EXPECT_EQ(cache.get(1), held);
    EXPECT_FALSE(cache.get(2));

    cache.clear();
    EXPECT_EQ(cache.counters().entries, 0u);
    EXPECT_EQ(cache.counters().bytes, 0u);
    EXPECT_EQ(cache.counters().peakBytes, 100u);
    EXPECT_EQ(tree.used(), 100u) << "a value held across clear keeps its charge";
    held.reset();
    EXPECT_EQ(tree.used(), 0u);
    EXPECT_EQ(tree.root->state->used.load(), 0u);
}

// What `put` refuses, and that `chargeDetached` still charges it.
TEST(VectorSharedLruCacheTest, RefusedPutsLeaveTheCacheAndMayBeChargedDetached)
{
    struct Case {
        const char* name;
        std::uint64_t byteLimit;
        std::uint64_t entryLimit;
        std::uint64_t bytes;
        bool kept;
    };
    const Case cases[] = {
        {"entry limit 0 takes nothing", 1000, 0, 1, false},
        {"entry limit 0 takes nothing, even of size 0", 1000, 0, 0, false},
        {"above the byte limit", 100, unlimited, 101, false},
        {"exactly the byte limit", 100, unlimited, 100, true},
        {"one entry allowed", 100, 1, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BudgetTree tree(1000);
        IntCache cache(c.byteLimit, tree.budget, c.entryLimit);
        int leases = 0;
        const auto countLease = [&](const std::shared_ptr<IntCache::Lease>& lease) {
            EXPECT_TRUE(lease);
            ++leases;
        };
        std::shared_ptr<const int> kept = cache.put(7, value(70), c.bytes, countLease);
        EXPECT_EQ(static_cast<bool>(kept), c.kept);
        EXPECT_EQ(cache.counters().entries, c.kept ? 1u : 0u);
        EXPECT_EQ(leases, c.kept ? 1 : 0) << "a refused put asks for no lease";
        EXPECT_EQ(tree.used(), c.kept ? c.bytes : 0u);
        kept.reset();

        std::shared_ptr<const int> detached = cache.chargeDetached(value(71), c.bytes, countLease);
        ASSERT_TRUE(detached);
        EXPECT_EQ(*detached, 71);
        EXPECT_EQ(tree.used(), (c.kept ? c.bytes : 0u) + c.bytes);
        EXPECT_EQ(cache.counters().entries, c.kept ? 1u : 0u) << "a detached charge leaves the cache alone";
        detached.reset();
        EXPECT_EQ(tree.used(), c.kept ? c.bytes : 0u);
    }
}

TEST(VectorSharedLruCacheTest, BudgetRefusalReturnsEmptyAndCallsNoLeaseFunction)
{
    BudgetTree tree(100);
    IntCache cache(1000, tree.budget, unlimited);
    bool called = false;
    const auto onLease = [&](const std::shared_ptr<IntCache::Lease>&) { called = true; };
    EXPECT_FALSE(cache.put(1, value(1), 101, onLease));
    EXPECT_FALSE(cache.chargeDetached(value(1), 101, onLease));
    EXPECT_FALSE(cache.put(2, nullptr, 1));
    EXPECT_FALSE(cache.chargeDetached(nullptr, 1));
    EXPECT_FALSE(called);
    EXPECT_EQ(cache.counters().entries, 0u);
    EXPECT_EQ(tree.used(), 0u);
    EXPECT_EQ(tree.budget->state->denied.load(), 2u);
}

TEST(VectorSharedLruCacheTest, LeaseBytesChargeTheBudgetWhileBytesCountForTheCache)
{
    BudgetTree tree(1000);
    IntCache cache(500, tree.budget, unlimited);
    std::uint64_t leased = 0;
    const auto onLease = [&](const std::shared_ptr<IntCache::Lease>& lease) { leased = lease->bytes; };
    ASSERT_TRUE(cache.put(1, value(1), 400, onLease, 30));
    EXPECT_EQ(leased, 30u);
    EXPECT_EQ(tree.used(), 30u);
    EXPECT_EQ(cache.counters().bytes, 400u);
    ASSERT_TRUE(cache.chargeDetached(value(2), 400, onLease, 0));
    EXPECT_EQ(leased, 0u);
}

TEST(VectorSharedLruCacheTest, ReplacingAKeyIsNoEvictionMakingRoomIs)
{
    BudgetTree tree(10000);
    IntCache cache(300, tree.budget, 3);
    ASSERT_TRUE(cache.put(1, value(1), 100));
    ASSERT_TRUE(cache.put(1, value(2), 150));
    EXPECT_EQ(*cache.get(1), 2);
    EXPECT_EQ(cache.counters().evictions, 0u);
    EXPECT_EQ(cache.counters().bytes, 150u);
    EXPECT_EQ(tree.used(), 150u) << "the replaced value was released";

    ASSERT_TRUE(cache.put(2, value(3), 150));
    EXPECT_EQ(cache.counters().evictions, 0u) << "150 + 150 fits 300";
    ASSERT_TRUE(cache.put(3, value(4), 1));
    EXPECT_EQ(cache.counters().evictions, 1u) << "the byte limit made room";
    EXPECT_FALSE(cache.get(1));
    ASSERT_TRUE(cache.put(4, value(5), 1));
    ASSERT_TRUE(cache.put(5, value(6), 1));
    EXPECT_EQ(cache.counters().evictions, 2u) << "the entry limit made room";
    EXPECT_EQ(cache.counters().entries, 3u);
    EXPECT_FALSE(cache.get(2));
    EXPECT_EQ(cache.counters().peakBytes, 300u);
}

TEST(VectorSharedLruCacheTest, AGetMakesAnEntryTheNewest)
{
    BudgetTree tree(10000);
    IntCache cache(10000, tree.budget, 3);
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(cache.put(k, value(k), 10));
    }
    ASSERT_TRUE(cache.get(1));
    ASSERT_TRUE(cache.put(4, value(4), 10));
    EXPECT_TRUE(cache.get(1));
    EXPECT_FALSE(cache.get(2)) << "inserted after 1, but 1 was used since";
    EXPECT_TRUE(cache.get(3));
    EXPECT_TRUE(cache.get(4));
}

TEST(VectorSharedLruCacheTest, CountedLookupAddsToTheOwnersCounters)
{
    BudgetTree tree(1000);
    IntCache cache(1000, tree.budget, unlimited);
    ASSERT_TRUE(cache.put(1, value(1), 1));
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    EXPECT_TRUE(cache.get(1, hits, misses));
    EXPECT_FALSE(cache.get(2, hits, misses));
    EXPECT_FALSE(cache.get(3, hits, misses));
    const CacheCounters counters = cache.counters(hits, misses);
    EXPECT_EQ(counters.hits, 1u);
    EXPECT_EQ(counters.misses, 2u);
}

TEST(VectorSharedLruCacheTest, ReclaimTakesOnlyTheOldestEntryByItsCurrentStamp)
{
    BudgetTree tree(1000);
    IntCache cache(1000, tree.budget, unlimited);
    ASSERT_TRUE(cache.put(1, value(1), 10));
    ASSERT_TRUE(cache.put(2, value(2), 10));
    const std::uint64_t oldest = cache.reclaimer->oldestStamp();
    ASSERT_NE(oldest, 0u);

    ASSERT_TRUE(cache.get(1)); // key 1 is no longer the oldest
    EXPECT_FALSE(cache.reclaimer->reclaim(oldest)) << "stale stamp";
    EXPECT_EQ(cache.counters().entries, 2u);
    EXPECT_EQ(cache.counters().evictions, 0u);

    const std::uint64_t current = cache.reclaimer->oldestStamp();
    EXPECT_GT(current, oldest);
    EXPECT_TRUE(cache.reclaimer->reclaim(current));
    EXPECT_FALSE(cache.get(2));
    EXPECT_EQ(cache.counters().evictions, 1u);
    EXPECT_EQ(tree.used(), 10u);
}

TEST(VectorSharedLruCacheTest, ReclaimerOutlivingItsCacheAnswersNothing)
{
    BudgetTree tree(1000);
    std::shared_ptr<ResourceAdmissionBudget::Reclaimer> copied;
    std::shared_ptr<const int> held;
    {
        IntCache cache(1000, tree.budget, unlimited);
        held = cache.put(1, value(1), 10);
        copied = cache.reclaimer;
        EXPECT_NE(copied->oldestStamp(), 0u);
    }
    EXPECT_EQ(copied->oldestStamp(), 0u);
    EXPECT_FALSE(copied->reclaim(1));
    EXPECT_EQ(tree.used(), 10u) << "the held value keeps its lease";
    held.reset();
    EXPECT_EQ(tree.used(), 0u);
}

TEST(VectorSharedLruCacheTest, SetLimitsEvictsDownToThemCountingEachEntry)
{
    BudgetTree tree(10000);
    IntCache cache(10000, tree.budget, unlimited);
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(cache.put(k, value(k), 100));
    }
    cache.setLimits(250, unlimited);
    EXPECT_EQ(cache.counters().entries, 2u);
    EXPECT_EQ(cache.counters().evictions, 3u);
    EXPECT_TRUE(cache.get(3));
    EXPECT_TRUE(cache.get(4));

    cache.setLimits(10000, 1);
    EXPECT_EQ(cache.counters().entries, 1u);
    EXPECT_TRUE(cache.get(4));

    ASSERT_TRUE(cache.put(9, value(9), 100));
    cache.setLimits(0, unlimited);
    const CacheCounters counters = cache.counters();
    EXPECT_EQ(counters.entries, 0u);
    EXPECT_EQ(counters.bytes, 0u);
    EXPECT_EQ(counters.evictions, 6u) << "the put under an entry limit of 1 made room too";
    EXPECT_EQ(counters.byteLimit, 0u);
    EXPECT_EQ(counters.peakBytes, 500u);
    EXPECT_EQ(tree.used(), 0u);
    EXPECT_FALSE(cache.put(10, value(10), 1));
}

TEST(VectorSharedLruCacheTest, AFullRootEvictsTheGloballyOldestEntryOfItsTree)
{
    // Two children, each with room of its own, under a root that fits three
    // entries: the fourth must evict the oldest of either cache.
    auto root = std::make_shared<ResourceAdmissionBudget>(300, nullptr);
    auto left = std::make_shared<VectorSourceCacheBudget>(1000, root);
    auto right = std::make_shared<VectorSourceCacheBudget>(1000, root);
    IntCache a(1000, left, unlimited);
    IntCache b(1000, right, unlimited);
    ASSERT_TRUE(b.put(1, value(1), 100)); // oldest
    ASSERT_TRUE(a.put(2, value(2), 100));
    ASSERT_TRUE(b.put(3, value(3), 100));

    ASSERT_TRUE(a.put(4, value(4), 100));
    EXPECT_FALSE(b.get(1));
    EXPECT_EQ(b.counters().evictions, 1u);
    EXPECT_EQ(a.counters().evictions, 0u);

    ASSERT_TRUE(b.get(3));
    ASSERT_TRUE(b.put(5, value(5), 100)); // now key 2 of `a` is the oldest
    EXPECT_FALSE(a.get(2));
    EXPECT_TRUE(b.get(3));
    EXPECT_TRUE(a.get(4));
    EXPECT_EQ(root->state->used.load(), 300u);
    EXPECT_EQ(left->state->used.load(), 100u);
    EXPECT_EQ(right->state->used.load(), 200u);
}

TEST(VectorSharedLruCacheTest, StampsComeFromTheRootClock)
{
    BudgetTree tree(1000);
    IntCache cache(1000, tree.budget, unlimited);
    const std::uint64_t before = tree.root->state->stampClock.load();
    ASSERT_TRUE(cache.put(1, value(1), 1));
    EXPECT_EQ(cache.reclaimer->oldestStamp(), before + 1);
    EXPECT_EQ(tree.budget->state->stampClock.load(), 0u);
}

TEST(VectorSharedLruCacheTest, ACacheReclaimsFromItselfWithoutDeadlock)
{
    // The only reclaimable entry sits in the cache doing the put, so the
    // budget calls back into it while the put waits for its lease.
    BudgetTree tree(100);
    IdCache cache(1000, tree.budget, unlimited);
    ASSERT_TRUE(cache.put(QStringLiteral("a"), std::make_shared<const std::vector<int>>(3, 1), 80));
    std::shared_ptr<const std::vector<int>> second
        = cache.put(QStringLiteral("b"), std::make_shared<const std::vector<int>>(5, 2), 80);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), 5u);
    EXPECT_FALSE(cache.get(QStringLiteral("a")));
    EXPECT_EQ(cache.counters().evictions, 1u);
    EXPECT_EQ(tree.used(), 80u);

    // A value someone still holds cannot be freed by evicting it.
    EXPECT_FALSE(cache.put(QStringLiteral("c"), std::make_shared<const std::vector<int>>(), 80));
    EXPECT_EQ(cache.counters().entries, 0u) << "the held entry was evicted trying";
    EXPECT_EQ(tree.used(), 80u);
    second.reset();
    EXPECT_EQ(tree.used(), 0u);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
