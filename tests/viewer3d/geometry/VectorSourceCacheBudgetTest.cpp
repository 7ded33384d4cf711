#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include "BudgetProbe.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;

TEST(VectorSourceCacheBudget, ProcessWideTree)
{
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    EXPECT_EQ(root.get(), VectorSourceCacheBudget::sharedCpuRoot().get());
    EXPECT_EQ(root->state->limit, 268435456u);
    EXPECT_EQ(root->parent, nullptr);

    const auto cache = VectorSourceCacheBudget::shared();
    EXPECT_EQ(cache.get(), VectorSourceCacheBudget::shared().get());
    EXPECT_EQ(cache->state->limit, 134217728u);
    EXPECT_EQ(cache->parent.get(), root.get());
}

TEST(VectorSourceCacheBudget, SameObjectsInAnotherSharedLibrary)
{
    EXPECT_EQ(budgetProbeCpuRoot(), VectorSourceCacheBudget::sharedCpuRoot().get());
    EXPECT_EQ(budgetProbeVectorCache(), VectorSourceCacheBudget::shared().get());

    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const auto cache = VectorSourceCacheBudget::shared();
    const auto rootBefore = root->state->used.load();
    const auto cacheBefore = cache->state->used.load();
    {
        const auto lease = budgetProbeAcquire(4096);
        ASSERT_TRUE(lease);
        EXPECT_EQ(root->state->used.load(), rootBefore + 4096);
        EXPECT_EQ(cache->state->used.load(), cacheBefore + 4096);
    }
    EXPECT_EQ(root->state->used.load(), rootBefore);
    EXPECT_EQ(cache->state->used.load(), cacheBefore);

    // Both copies advance the one clock of the root.
    const auto first = budgetProbeStamp();
    EXPECT_EQ(root->nextStamp(), first + 1);
    EXPECT_EQ(cache->nextStamp(), first + 2);
}

TEST(VectorSourceCacheBudget, ConcurrentFirstCallersShareOneObject)
{
    std::vector<const void*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] { seen[i] = VectorSourceCacheBudget::shared().get(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const void* address : seen) {
        EXPECT_EQ(address, VectorSourceCacheBudget::shared().get());
    }
}
