// The budgeted shared LRU cache beside a plain std::list + std::unordered_map
// LRU of the same size without a budget: lookups of random keys in a full
// cache of 100,000 entries, and insertions of new keys that each evict the
// oldest one. Both hold the same shared values, made per insertion.
#include "globe/vector/VectorSharedLruCache.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Vantrel3D::ResourceAdmissionBudget;
using Vantrel3D::GlobeRuntime::VectorSharedLruCache;
using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;

using Value = std::uint64_t;
using Cache = VectorSharedLruCache<int, Value>;

constexpr int keyCount = 100'000;
constexpr std::uint64_t valueBytes = 64;

class PlainLru {
public:
    explicit PlainLru(std::size_t capacity)
        : m_capacity(capacity)
    {
        m_index.reserve(capacity);
    }

    std::shared_ptr<const Value> put(int key, std::shared_ptr<const Value> value)
    {
        if (const auto found = m_index.find(key); found != m_index.end()) {
            m_entries.erase(found->second);
            m_index.erase(found);
        }
        while (!m_entries.empty() && m_entries.size() >= m_capacity) {
            m_index.erase(m_entries.back().first);
            m_entries.pop_back();
        }
        m_entries.emplace_front(key, std::move(value));
        m_index.emplace(key, m_entries.begin());
        return m_entries.front().second;
    }

    std::shared_ptr<const Value> get(int key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end()) {
            return {};
        }
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return found->second->second;
    }

private:
    using List = std::list<std::pair<int, std::shared_ptr<const Value>>>;
    std::size_t m_capacity;
    List m_entries;
    std::unordered_map<int, List::iterator> m_index;
};

struct Budgets {
    std::shared_ptr<ResourceAdmissionBudget> root
        = std::make_shared<ResourceAdmissionBudget>(std::uint64_t{1} << 32, nullptr);
    std::shared_ptr<VectorSourceCacheBudget> budget
        = std::make_shared<VectorSourceCacheBudget>(std::uint64_t{1} << 31, root);
};

std::vector<int> randomKeys(int count)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pick(0, keyCount - 1);
    std::vector<int> keys(static_cast<std::size_t>(count));
    for (int& key : keys) {
        key = pick(random);
    }
    return keys;
}

void BM_SharedLruGet(benchmark::State& state)
{
    Budgets budgets;
    Cache cache(Cache::unlimited - 1, budgets.budget, keyCount);
    for (int k = 0; k < keyCount; ++k) {
        cache.put(k, std::make_shared<const Value>(k), valueBytes);
    }
    const std::vector<int> keys = randomKeys(1 << 16);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.get(keys[i++ & 0xffff]));
    }
}
BENCHMARK(BM_SharedLruGet);

void BM_PlainLruGet(benchmark::State& state)
{
    PlainLru cache(keyCount);
    for (int k = 0; k < keyCount; ++k) {
        cache.put(k, std::make_shared<const Value>(k));
    }
    const std::vector<int> keys = randomKeys(1 << 16);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.get(keys[i++ & 0xffff]));
    }
}
BENCHMARK(BM_PlainLruGet);

// Fills the cache, then times insertions of new keys, each of which evicts.
void putEvicting(benchmark::State& state, Cache& cache)
{
    int next = 0;
    for (; next < keyCount; ++next) {
        cache.put(next, std::make_shared<const Value>(next), valueBytes);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.put(next, std::make_shared<const Value>(next), valueBytes));
        ++next;
    }
    state.counters["evictions"] = static_cast<double>(cache.counters().evictions);
}

// The cache's own entry limit runs full.
void BM_SharedLruPutEvicting(benchmark::State& state)
{
    Budgets budgets;
    Cache cache(Cache::unlimited - 1, budgets.budget, keyCount);
    putEvicting(state, cache);
}
BENCHMARK(BM_SharedLruPutEvicting);

void BM_PlainLruPutEvicting(benchmark::State& state)
{
    PlainLru cache(keyCount);
    int next = 0;
    for (; next < keyCount; ++next) {
        cache.put(next, std::make_shared<const Value>(next));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.put(next, std::make_shared<const Value>(next)));
        ++next;
    }
}
BENCHMARK(BM_PlainLruPutEvicting);

// The budget, not the cache, runs full: each insertion evicts through the
// reclaimer.
void BM_SharedLruPutReclaiming(benchmark::State& state)
{
    Budgets budgets;
    auto tight = std::make_shared<VectorSourceCacheBudget>(keyCount * valueBytes, budgets.root);
    Cache cache(Cache::unlimited - 1, tight, Cache::unlimited);
    putEvicting(state, cache);
}
BENCHMARK(BM_SharedLruPutReclaiming);

} // namespace
