#include "globe/vector/VectorSharedLruCache.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

// Each value knows what it was charged, so the live charges can be added up.
using ChargeCache = VectorSharedLruCache<int, std::uint64_t>;

TEST(VectorSharedLruCacheConcurrencyTest, ThreadsUnderPressureLeaveTheBudgetExact)
{
    auto root = std::make_shared<ResourceAdmissionBudget>(1u << 20, nullptr);
    auto budget = std::make_shared<VectorSourceCacheBudget>(48u << 10, root);
    auto caches = std::make_unique<std::array<std::unique_ptr<ChargeCache>, 3>>();
    (*caches)[0] = std::make_unique<ChargeCache>(32u << 10, budget, ChargeCache::unlimited);
    (*caches)[1] = std::make_unique<ChargeCache>(16u << 10, budget, 24);
    (*caches)[2] = std::make_unique<ChargeCache>(40u << 10, budget, 1);

    constexpr int threads = 8;
    constexpr int rounds = 3000;
    constexpr std::size_t keptPerThread = 4;
    std::vector<std::deque<std::shared_ptr<const std::uint64_t>>> held(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 random(1234u + static_cast<unsigned>(t));
            std::uniform_int_distribution<int> pick(0, 2);
            std::uniform_int_distribution<int> key(0, 63);
            std::uniform_int_distribution<std::uint64_t> size(64, 4096);
            auto& mine = held[static_cast<std::size_t>(t)];
            for (int round = 0; round < rounds; ++round) {
                ChargeCache& cache = *(*caches)[static_cast<std::size_t>(pick(random))];
                const int k = key(random);
                std::shared_ptr<const std::uint64_t> value;
                switch (round % 4) {
                case 0:
                case 1: {
                    const std::uint64_t bytes = size(random);
                    value = cache.put(k, std::make_shared<const std::uint64_t>(bytes), bytes);
                    break;
                }
                case 2:
                    value = cache.get(k);
                    break;
                default: {
                    const std::uint64_t bytes = size(random);
                    value = cache.chargeDetached(std::make_shared<const std::uint64_t>(bytes), bytes);
                    break;
                }
                }
                if (value) {
                    mine.push_back(std::move(value));
                    if (mine.size() > keptPerThread) {
                        mine.pop_front();
                    }
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }

    // Every live value, in a cache or held, counted once by identity.
    std::set<const std::uint64_t*> live;
    std::uint64_t charged = 0;
    const auto count = [&](const std::shared_ptr<const std::uint64_t>& value) {
        if (live.insert(value.get()).second) {
            charged += *value;
        }
    };
    std::uint64_t evictions = 0;
    for (const auto& cache : *caches) {
        std::lock_guard<std::mutex> guard(cache->state->mutex);
        std::uint64_t inCache = 0;
        for (const auto& entry : cache->state->entries) {
            count(entry.value);
            inCache += entry.bytes;
        }
        EXPECT_EQ(inCache, cache->state->chargedBytes);
        EXPECT_LE(cache->state->chargedBytes, cache->state->byteLimit);
        EXPECT_LE(cache->state->entries.size(), cache->state->entryLimit);
        EXPECT_EQ(static_cast<std::uint64_t>(cache->state->index.size()), cache->state->entries.size());
        evictions += cache->state->evictions;
    }
    for (const auto& mine : held) {
        for (const auto& value : mine) {
            count(value);
        }
    }
    EXPECT_EQ(budget->state->used.load(), charged);
    EXPECT_EQ(root->state->used.load(), charged);
    EXPECT_LE(budget->state->peak.load(), budget->state->limit);
    EXPECT_GT(evictions, 0u) << "the budget was meant to run full";

    std::set<const std::uint64_t*> heldValues;
    std::uint64_t heldCharge = 0;
    for (const auto& mine : held) {
        for (const auto& value : mine) {
            if (heldValues.insert(value.get()).second) {
                heldCharge += *value;
            }
        }
    }
    caches.reset();
    EXPECT_EQ(budget->state->used.load(), heldCharge) << "held values keep their charge";
    held.clear();
    EXPECT_EQ(budget->state->used.load(), 0u);
    EXPECT_EQ(root->state->used.load(), 0u);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
