#pragma once

#include <atomic>
#include <memory>

namespace Vantrel::Core::Routing {

class RoutingSearchIndex;

// Slot for the graph's lazily built search index (internal). Searches on one
// graph may run on several threads at once, so the slot is filled atomically;
// copies share the immutable index until one of them changes.
class RoutingSearchIndexCache {
public:
    RoutingSearchIndexCache() = default;
    RoutingSearchIndexCache(const RoutingSearchIndexCache& other) { store(other.load()); }
    RoutingSearchIndexCache& operator=(const RoutingSearchIndexCache& other)
    {
        if (this != &other) {
            store(other.load());
        }
        return *this;
    }
    ~RoutingSearchIndexCache() = default;

    std::shared_ptr<const RoutingSearchIndex> load() const
    {
        if (!m_filled.load(std::memory_order_acquire)) {
            return {};
        }
        return m_index.load(std::memory_order_acquire);
    }

    void store(std::shared_ptr<const RoutingSearchIndex> index) const
    {
        const bool filled = static_cast<bool>(index);
        m_index.store(std::move(index), std::memory_order_release);
        m_filled.store(filled, std::memory_order_release);
    }

    // Called by every change of the graph; cheap when nothing is cached.
    void reset()
    {
        if (m_filled.load(std::memory_order_relaxed)) {
            store({});
        }
    }

private:
    mutable std::atomic<std::shared_ptr<const RoutingSearchIndex>> m_index;
    mutable std::atomic<bool> m_filled { false };
};

} // namespace Vantrel::Core::Routing
