#pragma once

#include "vantrel.viewer3d_export.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Vantrel3D {

// A node in a tree of memory budgets. A lease holds its bytes in this budget
// and in every ancestor until it is destroyed; a request that does not fit
// asks the registered caches to evict, globally oldest first, before it is
// refused. Everything is inline, so each library carries its own copy of the
// operations: the layout and the rules must stay the same everywhere.
// Safe from any thread; the mutex guards only the reclaimer list and is never
// held while a reclaimer runs.
class VANTREL_VIEWER3D_EXPORT ResourceAdmissionBudget {
public:
    struct Reclaimer {
        // Stamp of the oldest entry the cache could evict; 0 when it has none.
        std::function<std::uint64_t()> oldestStamp;
        // Evicts that entry; true when something was evicted.
        std::function<bool(std::uint64_t)> reclaim;
    };

    struct State {
        explicit State(std::uint64_t byteLimit)
            : limit(byteLimit)
        {
        }
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        const std::uint64_t limit;
        std::atomic<std::uint64_t> used{0};
        std::atomic<std::uint64_t> peak{0};
        std::atomic<std::uint64_t> denied{0};
        std::atomic<std::uint64_t> stampClock{0};
        std::mutex mutex;
        std::vector<std::weak_ptr<Reclaimer>> reclaimers;
    };

    struct Lease {
        Lease(std::shared_ptr<State> owner, std::uint64_t byteCount, std::shared_ptr<Lease> parent)
            : state(std::move(owner))
            , bytes(byteCount)
            , parentLease(std::move(parent))
        {
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // Returns the bytes here first; the parent lease and the state
        // reference go afterwards, as members.
        ~Lease() { state->used.fetch_sub(bytes); }

        std::shared_ptr<State> state;
        std::uint64_t bytes;
        std::shared_ptr<Lease> parentLease;
    };

    ResourceAdmissionBudget(std::uint64_t limit, std::shared_ptr<ResourceAdmissionBudget> parentBudget)
        : state(std::make_shared<State>(limit))
        , parent(std::move(parentBudget))
    {
    }

    // Admits the bytes here and in every ancestor, or returns null.
    std::shared_ptr<Lease> tryAcquire(std::uint64_t bytes) const
    {
        State& s = *state;
        if (bytes > s.limit) {
            s.denied.fetch_add(1);
            return {};
        }
        std::uint64_t used = s.used.load();
        for (;;) {
            if (bytes <= s.limit - used) {
                if (s.used.compare_exchange_weak(used, used + bytes)) {
                    break;
                }
                continue;
            }
            if (!reclaimOldest()) {
                s.denied.fetch_add(1);
                return {};
            }
            used = s.used.load();
        }
        const std::uint64_t reserved = used + bytes;

        // Undoes this budget's reservation if anything below throws.
        struct Reservation {
            State& s;
            std::uint64_t bytes;
            bool kept = false;
            ~Reservation()
            {
                if (!kept) {
                    s.used.fetch_sub(bytes);
                }
            }
        } reservation{s, bytes};

        std::shared_ptr<Lease> parentLease;
        if (parent) {
            parentLease = parent->tryAcquire(bytes);
            if (!parentLease) {
                s.denied.fetch_add(1);
                return {};
            }
        }
        std::uint64_t peak = s.peak.load();
        while (peak < reserved && !s.peak.compare_exchange_weak(peak, reserved)) {
        }
        auto lease = std::make_shared<Lease>(state, bytes, std::move(parentLease));
        reservation.kept = true;
        return lease;
    }

    // Registers the cache here and with every ancestor; the budget only keeps
    // a weak reference.
    void addReclaimer(const std::shared_ptr<Reclaimer>& reclaimer) const
    {
        if (parent) {
            parent->addReclaimer(reclaimer);
        }
        std::lock_guard<std::mutex> guard(state->mutex);
        eraseExpired(state->reclaimers);
        state->reclaimers.push_back(reclaimer);
    }

    // Next use stamp from the root's clock; the first is 1.
    std::uint64_t nextStamp() const
    {
        const ResourceAdmissionBudget* root = this;
        while (root->parent) {
            root = root->parent.get();
        }
        return root->state->stampClock.fetch_add(1) + 1;
    }

    std::shared_ptr<State> state;
    std::shared_ptr<ResourceAdmissionBudget> parent;

private:
    static void eraseExpired(std::vector<std::weak_ptr<Reclaimer>>& list)
    {
        list.erase(std::remove_if(list.begin(), list.end(),
                       [](const std::weak_ptr<Reclaimer>& entry) { return entry.expired(); }),
            list.end());
    }

    // Asks the cache with the globally oldest entry to evict it; false when
    // no cache has anything or the chosen one could not evict.
    bool reclaimOldest() const
    {
        std::vector<std::shared_ptr<Reclaimer>> live;
        {
            std::lock_guard<std::mutex> guard(state->mutex);
            auto& list = state->reclaimers;
            live.reserve(list.size());
            for (const auto& entry : list) {
                if (auto strong = entry.lock()) {
                    live.push_back(std::move(strong));
                }
            }
            eraseExpired(list);
        }
        std::shared_ptr<Reclaimer> chosen;
        std::uint64_t oldest = 0;
        for (const auto& reclaimer : live) {
            const std::uint64_t stamp = reclaimer->oldestStamp();
            if (stamp != 0 && (oldest == 0 || stamp < oldest)) {
                oldest = stamp;
                chosen = reclaimer;
            }
        }
        return chosen && chosen->reclaim(oldest);
    }
};

} // namespace Vantrel3D
