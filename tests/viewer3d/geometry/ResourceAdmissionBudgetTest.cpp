#include "viewer3d/geometry/ResourceAdmissionBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using Vantrel3D::ResourceAdmissionBudget;
using Lease = std::shared_ptr<ResourceAdmissionBudget::Lease>;

namespace {

std::shared_ptr<ResourceAdmissionBudget> budget(std::uint64_t limit,
    std::shared_ptr<ResourceAdmissionBudget> parent = nullptr)
{
    return std::make_shared<ResourceAdmissionBudget>(limit, std::move(parent));
}

// A cache whose entries are leases; reclaiming drops the oldest one.
struct FakeCache {
    std::uint64_t stamp = 0;
    bool evicts = true;
    std::vector<Lease> entries;
    std::vector<std::uint64_t> reclaimCalls;
    std::shared_ptr<ResourceAdmissionBudget::Reclaimer> reclaimer =
        std::make_shared<ResourceAdmissionBudget::Reclaimer>();

    FakeCache()
    {
        reclaimer->oldestStamp = [this] { return entries.empty() ? 0 : stamp; };
        reclaimer->reclaim = [this](std::uint64_t s) {
            reclaimCalls.push_back(s);
            if (!evicts || entries.empty()) {
                return false;
            }
            entries.erase(entries.begin());
            return true;
        };
    }
};

} // namespace

TEST(ResourceAdmissionBudget, AcquireReleaseAndCounters)
{
    auto root = budget(100);
    auto lease = root->tryAcquire(60);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->bytes, 60u);
    EXPECT_EQ(lease->parentLease, nullptr);
    EXPECT_EQ(root->state->used.load(), 60u);
    EXPECT_EQ(root->state->peak.load(), 60u);

    EXPECT_FALSE(root->tryAcquire(50));
    EXPECT_EQ(root->state->denied.load(), 1u);
    EXPECT_EQ(root->state->used.load(), 60u);

    lease.reset();
    EXPECT_EQ(root->state->used.load(), 0u);
    EXPECT_EQ(root->state->peak.load(), 60u);

    EXPECT_FALSE(root->tryAcquire(101));
    EXPECT_EQ(root->state->denied.load(), 2u);
    EXPECT_TRUE(root->tryAcquire(100));
    EXPECT_TRUE(root->tryAcquire(0));
    EXPECT_EQ(root->state->used.load(), 0u);
}

TEST(ResourceAdmissionBudget, ParentRefusalUndoesTheChild)
{
    auto root = budget(50);
    auto child = budget(100, root);
    EXPECT_FALSE(child->tryAcquire(60));
    EXPECT_EQ(child->state->used.load(), 0u);
    EXPECT_EQ(root->state->used.load(), 0u);
    EXPECT_EQ(child->state->denied.load(), 1u);
    EXPECT_EQ(root->state->denied.load(), 1u);

    auto lease = child->tryAcquire(40);
    ASSERT_TRUE(lease);
    ASSERT_TRUE(lease->parentLease);
    EXPECT_EQ(root->state->used.load(), 40u);
    EXPECT_EQ(child->state->used.load(), 40u);
    lease.reset();
    EXPECT_EQ(root->state->used.load(), 0u);
}

// A full root of 100 bytes shared by two caches whose oldest stamps are 7 and 3.
struct TwoFullCaches {
    std::shared_ptr<ResourceAdmissionBudget> root = budget(100);
    FakeCache newer;
    FakeCache older;

    TwoFullCaches()
    {
        newer.stamp = 7;
        older.stamp = 3;
        root->addReclaimer(newer.reclaimer);
        root->addReclaimer(older.reclaimer);
        newer.entries.push_back(root->tryAcquire(50));
        older.entries.push_back(root->tryAcquire(50));
    }
};

TEST(ResourceAdmissionBudget, ReclaimsTheGloballyOldestEntry)
{
    TwoFullCaches caches;
    auto& root = caches.root;
    auto& newer = caches.newer;
    auto& older = caches.older;
    auto lease = root->tryAcquire(40);
    ASSERT_TRUE(lease);
    EXPECT_EQ(older.reclaimCalls, std::vector<std::uint64_t>{3});
    EXPECT_TRUE(newer.reclaimCalls.empty());
    EXPECT_EQ(root->state->used.load(), 90u);
    EXPECT_EQ(root->state->denied.load(), 0u);
}

TEST(ResourceAdmissionBudget, RefusedWhenTheChosenCacheCannotEvict)
{
    TwoFullCaches caches;
    auto& root = caches.root;
    auto& newer = caches.newer;
    auto& older = caches.older;
    older.evicts = false;

    EXPECT_FALSE(root->tryAcquire(40));
    EXPECT_EQ(older.reclaimCalls, std::vector<std::uint64_t>{3});
    EXPECT_TRUE(newer.reclaimCalls.empty());
    EXPECT_EQ(root->state->denied.load(), 1u);
}

TEST(ResourceAdmissionBudget, ReclaimerChoiceByStamp)
{
    struct Case {
        std::vector<std::uint64_t> stamps;
        int chosen; // -1: nobody is asked
    };
    const Case cases[] = {
        {{7, 3}, 1},
        {{3, 7}, 0},
        {{0, 9}, 1},
        {{0, 0}, -1},
        {{5, 5}, 0}, // the first one wins a tie
        {{4, 0, 2, 2}, 2},
    };
    for (const Case& c : cases) {
        auto root = budget(10);
        std::vector<std::shared_ptr<FakeCache>> caches;
        auto blocker = root->tryAcquire(10);
        for (std::uint64_t stamp : c.stamps) {
            auto cache = std::make_shared<FakeCache>();
            cache->stamp = stamp;
            cache->evicts = false;
            cache->entries.push_back(nullptr); // something to report
            root->addReclaimer(cache->reclaimer);
            caches.push_back(cache);
        }
        EXPECT_FALSE(root->tryAcquire(1));
        for (std::size_t i = 0; i < caches.size(); ++i) {
            const bool asked = !caches[i]->reclaimCalls.empty();
            EXPECT_EQ(asked, static_cast<int>(i) == c.chosen) << "cache " << i;
        }
    }
}

TEST(ResourceAdmissionBudget, RootConsultsReclaimersOfChildren)
{
    auto root = budget(100);
    auto child = budget(100, root);
    FakeCache cache;
    cache.stamp = 1;
    child->addReclaimer(cache.reclaimer);
    EXPECT_EQ(root->state->reclaimers.size(), 1u);
    EXPECT_EQ(child->state->reclaimers.size(), 1u);

    cache.entries.push_back(child->tryAcquire(80));
    auto direct = root->tryAcquire(50);
    ASSERT_TRUE(direct);
    EXPECT_EQ(cache.reclaimCalls.size(), 1u);
    EXPECT_EQ(child->state->used.load(), 0u);
    EXPECT_EQ(root->state->used.load(), 50u);
}

TEST(ResourceAdmissionBudget, ExpiredReclaimersDropOut)
{
    auto root = budget(10);
    {
        FakeCache gone;
        root->addReclaimer(gone.reclaimer);
    }
    FakeCache alive;
    root->addReclaimer(alive.reclaimer);
    EXPECT_EQ(root->state->reclaimers.size(), 1u);
    {
        FakeCache gone;
        root->addReclaimer(gone.reclaimer);
    }
    auto blocker = root->tryAcquire(10);
    EXPECT_FALSE(root->tryAcquire(5));
    EXPECT_EQ(root->state->reclaimers.size(), 1u);
}

TEST(ResourceAdmissionBudget, ReclaimerExceptionsLeaveNothingReserved)
{
    auto root = budget(10);
    auto reclaimer = std::make_shared<ResourceAdmissionBudget::Reclaimer>();
    reclaimer->oldestStamp = []() -> std::uint64_t { throw std::runtime_error("cache broken"); };
    reclaimer->reclaim = [](std::uint64_t) { return true; };
    root->addReclaimer(reclaimer);
    auto blocker = root->tryAcquire(6);
    EXPECT_THROW(root->tryAcquire(6), std::runtime_error);
    EXPECT_EQ(root->state->used.load(), 6u);
    EXPECT_EQ(root->state->denied.load(), 0u);

    // An exception from the parent undoes the child's reservation.
    auto child = budget(100, root);
    EXPECT_THROW(child->tryAcquire(6), std::runtime_error);
    EXPECT_EQ(child->state->used.load(), 0u);
    EXPECT_EQ(root->state->used.load(), 6u);
}

TEST(ResourceAdmissionBudget, StampsComeFromTheRootClock)
{
    auto root = budget(100);
    auto child = budget(50, root);
    auto grandchild = budget(10, child);
    EXPECT_EQ(root->nextStamp(), 1u);
    EXPECT_EQ(grandchild->nextStamp(), 2u);
    EXPECT_EQ(child->nextStamp(), 3u);
    EXPECT_EQ(root->nextStamp(), 4u);
    EXPECT_EQ(child->state->stampClock.load(), 0u);
}

TEST(ResourceAdmissionBudget, LeaseOutlivesItsBudgets)
{
    auto root = budget(100);
    auto rootState = root->state;
    Lease lease = budget(100, root)->tryAcquire(30);
    ASSERT_TRUE(lease);
    root.reset();
    EXPECT_EQ(rootState->used.load(), 30u);
    auto childState = lease->state;
    EXPECT_EQ(childState->used.load(), 30u);
    lease.reset();
    EXPECT_EQ(childState->used.load(), 0u);
    EXPECT_EQ(rootState->used.load(), 0u);
}

TEST(ResourceAdmissionBudget, ConcurrentLeasesNeverExceedTheLimit)
{
    auto root = budget(1000);
    auto child = budget(700, root);
    std::atomic<bool> overLimit{false};
    std::atomic<int> running{8};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(1234 + t);
            std::uniform_int_distribution<std::uint64_t> size(1, 120);
            std::deque<Lease> held;
            for (int i = 0; i < 20000; ++i) {
                const auto& from = (i % 3 == 0) ? root : child;
                if (Lease lease = from->tryAcquire(size(random))) {
                    held.push_back(std::move(lease));
                }
                if (root->state->used.load() > root->state->limit
                    || child->state->used.load() > child->state->limit) {
                    overLimit = true;
                }
                if (held.size() > 3 || (random() & 1)) {
                    if (!held.empty()) {
                        held.pop_front();
                    }
                }
            }
            --running;
        });
    }
    // Watch from outside too while the workers run.
    while (running.load() > 0) {
        if (root->state->used.load() > 1000 || child->state->used.load() > 700) {
            overLimit = true;
        }
        std::this_thread::yield();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overLimit.load());
    EXPECT_EQ(root->state->used.load(), 0u);
    EXPECT_EQ(child->state->used.load(), 0u);
    EXPECT_LE(root->state->peak.load(), 1000u);
    EXPECT_LE(child->state->peak.load(), 700u);
    EXPECT_GT(root->state->denied.load(), 0u);
}
