#pragma once

// A least-recently-used cache whose every value is charged to a budget tree.
// All caches under one root stamp their uses from the root's clock, so a full
// budget evicts the globally oldest entry, whichever cache holds it.

#include "globe/vector/CacheCounters.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QHash>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

// Lock order: a cache's mutex is never held while its budget is asked for
// memory, since the budget calls back into the caches to reclaim. Values
// removed from a cache are released after its mutex is let go.
template <class K, class V>
class VectorSharedLruCache {
public:
    static constexpr std::uint64_t unlimited = ~std::uint64_t{0};

    using Lease = ResourceAdmissionBudget::Lease;
    using OnLease = std::function<void(const std::shared_ptr<Lease>&)>;

    // One allocation for the value and the lease paying for it: the charge
    // lasts as long as any holder keeps the value.
    struct ChargedValue {
        std::shared_ptr<Lease> lease;
        std::shared_ptr<const V> value;
    };

    struct Entry {
        K key;
        std::shared_ptr<const V> value; // aliases the ChargedValue
        std::uint64_t bytes = 0;
        std::uint64_t stamp = 0;
    };

    using EntryList = std::list<Entry>;

    struct State {
        State(std::uint64_t bytes, std::uint64_t entriesAllowed)
            : byteLimit(bytes)
            , entryLimit(entriesAllowed)
        {
        }

        std::mutex mutex;
        EntryList entries; // most recently used first
        QHash<K, typename EntryList::iterator> index;
        std::uint64_t chargedBytes = 0;
        std::uint64_t peakBytes = 0;
        std::uint64_t byteLimit = 0;
        std::uint64_t entryLimit = unlimited; // 0 takes nothing
        std::uint64_t evictions = 0;
    };

    VectorSharedLruCache(
        std::uint64_t byteLimit, std::shared_ptr<VectorSourceCacheBudget> cacheBudget, std::uint64_t entryLimit)
        : state(std::make_shared<State>(byteLimit, entryLimit))
        , budget(std::move(cacheBudget))
    {
        if (!budget) {
            throw std::invalid_argument("A shared cache needs a budget");
        }
        std::weak_ptr<State> weak = state;
        reclaimer = std::make_shared<ResourceAdmissionBudget::Reclaimer>();
        reclaimer->oldestStamp = [weak]() -> std::uint64_t {
            const auto s = weak.lock();
            if (!s) {
                return 0;
            }
            std::lock_guard<std::mutex> guard(s->mutex);
            return s->entries.empty() ? 0 : s->entries.back().stamp;
        };
        reclaimer->reclaim = [weak](std::uint64_t stamp) -> bool {
            const auto s = weak.lock();
            if (!s) {
                return false;
            }
            EntryList dropped;
            std::lock_guard<std::mutex> guard(s->mutex);
            if (s->entries.empty() || s->entries.back().stamp != stamp) {
                return false;
            }
            evictOldest(*s, dropped);
            return true;
        };
        budget->addReclaimer(reclaimer);
    }

    VectorSharedLruCache(const VectorSharedLruCache&) = delete;
    VectorSharedLruCache& operator=(const VectorSharedLruCache&) = delete;

    // Keeps `value` under `key`, charged `leaseBytes` (all-ones: `bytes`) on
    // the budget while the cache accounts `bytes` against its own limits.
    // Empty when the cache or the budget refuses.
    std::shared_ptr<const V> put(const K& key, std::shared_ptr<const V> value, std::uint64_t bytes,
        const OnLease& onLease = {}, std::uint64_t leaseBytes = unlimited)
    {
        if (!value) {
            return {};
        }
        {
            std::lock_guard<std::mutex> guard(state->mutex);
            if (!admits(*state, bytes)) {
                return {};
            }
        }
        auto charged = charge(std::move(value), bytes, onLease, leaseBytes);
        if (!charged) {
            return {};
        }
        EntryList dropped; // released after the lock, like a refused charge
        std::lock_guard<std::mutex> guard(state->mutex);
        State& s = *state;
        if (!admits(s, bytes)) { // the limits changed meanwhile
            return {};
        }
        if (const auto found = s.index.constFind(key); found != s.index.cend()) {
            const auto position = found.value();
            s.index.erase(found);
            s.chargedBytes -= position->bytes;
            dropped.splice(dropped.end(), s.entries, position);
        }
        while (!s.entries.empty()
            && (s.chargedBytes > s.byteLimit - bytes || s.entries.size() >= s.entryLimit)) {
            evictOldest(s, dropped);
        }
        s.entries.push_front(Entry{key, charged, bytes, budget->nextStamp()});
        s.index.insert(key, s.entries.begin());
        s.chargedBytes += bytes;
        if (s.peakBytes < s.chargedBytes) {
            s.peakBytes = s.chargedBytes;
        }
        return charged;
    }

    // Charges the budget for a value that the cache does not keep.
    std::shared_ptr<const V> chargeDetached(std::shared_ptr<const V> value, std::uint64_t bytes,
        const OnLease& onLease = {}, std::uint64_t leaseBytes = unlimited)
    {
        if (!value) {
            return {};
        }
        return charge(std::move(value), bytes, onLease, leaseBytes);
    }

    // The value under `key`, which becomes the most recently used; empty when
    // absent.
    std::shared_ptr<const V> get(const K& key)
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        State& s = *state;
        const auto found = s.index.constFind(key);
        if (found == s.index.cend()) {
            return {};
        }
        const auto position = found.value();
        position->stamp = budget->nextStamp();
        s.entries.splice(s.entries.begin(), s.entries, position);
        return position->value;
    }

    // A lookup that counts into the hit and miss counters its owner keeps.
    std::shared_ptr<const V> get(const K& key, std::uint64_t& hits, std::uint64_t& misses)
    {
        auto value = get(key);
        ++(value ? hits : misses);
        return value;
    }

    // Drops every entry; values still held elsewhere keep their charge.
    void clear()
    {
        EntryList dropped;
        std::lock_guard<std::mutex> guard(state->mutex);
        State& s = *state;
        s.index.clear();
        dropped.swap(s.entries);
        s.chargedBytes = 0;
    }

    void setLimits(std::uint64_t byteLimit, std::uint64_t entryLimit)
    {
        EntryList dropped;
        std::lock_guard<std::mutex> guard(state->mutex);
        State& s = *state;
        s.byteLimit = byteLimit;
        s.entryLimit = entryLimit;
        while (!s.entries.empty() && (s.chargedBytes > s.byteLimit || s.entries.size() > s.entryLimit)) {
            evictOldest(s, dropped);
        }
    }

    CacheCounters counters(std::uint64_t hits = 0, std::uint64_t misses = 0) const
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        const State& s = *state;
        return CacheCounters{s.chargedBytes, s.peakBytes, static_cast<std::uint64_t>(s.entries.size()), s.byteLimit,
            s.entryLimit, hits, misses, s.evictions};
    }

    std::shared_ptr<State> state;
    std::shared_ptr<VectorSourceCacheBudget> budget;
    std::shared_ptr<ResourceAdmissionBudget::Reclaimer> reclaimer;

private:
    static bool admits(const State& s, std::uint64_t bytes)
    {
        return s.entryLimit != 0 && bytes <= s.byteLimit;
    }

    // Moves the least recently used entry to `dropped`; the caller holds the
    // mutex and releases `dropped` after letting it go.
    static void evictOldest(State& s, EntryList& dropped)
    {
        const auto last = std::prev(s.entries.end());
        s.index.remove(last->key);
        s.chargedBytes -= last->bytes;
        dropped.splice(dropped.begin(), s.entries, last);
        ++s.evictions;
    }

    // Takes the lease with no cache lock held; the budget may reclaim from
    // this very cache.
    std::shared_ptr<const V> charge(
        std::shared_ptr<const V> value, std::uint64_t bytes, const OnLease& onLease, std::uint64_t leaseBytes)
    {
        auto lease = budget->tryAcquire(leaseBytes == unlimited ? bytes : leaseBytes);
        if (!lease) {
            return {};
        }
        if (onLease) {
            onLease(lease);
        }
        auto charged = std::make_shared<ChargedValue>(ChargedValue{std::move(lease), std::move(value)});
        const V* raw = charged->value.get();
        return std::shared_ptr<const V>(std::move(charged), raw);
    }
};

} // namespace Vantrel3D::GlobeRuntime
