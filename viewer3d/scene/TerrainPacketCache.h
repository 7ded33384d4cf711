#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainMeshPacket.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

namespace Vantrel3D {

// Terrain packets of one scene context kept under a byte budget, least
// recently used first out. A packet a caller still holds is never evicted
// and stays valid after the cache lets it go. One thread only (the scene
// loader); the busy mark just refuses a request made from inside a callback
// of another.
class VANTREL_VIEWER3D_EXPORT TerrainPacketCache {
public:
    using SampleSource = std::function<TerrainVertex(int, int)>;

    explicit TerrainPacketCache(std::uint64_t budgetBytes);
    TerrainPacketCache(const TerrainPacketCache&) = delete;
    TerrainPacketCache& operator=(const TerrainPacketCache&) = delete;

    // Starts a new generation under the next process-wide context number
    // (the first is 1) and drops older packets nobody holds. Throws
    // std::runtime_error "Missing terrain session sample source" and
    // "Invalid terrain cache context" (empty path, lattice below 2 x 2).
    void setContext(const QString& path, const QSize& lattice, SampleSource sampleSource, std::uint32_t value);

    // The packet of the current generation with this rectangle, built with
    // buildTerrainPacket when missing. Throws std::runtime_error "Reentrant
    // terrain cache request", "Terrain cache has no active scene", "Stale
    // terrain packet request" (the context changed meanwhile), "Terrain packet
    // outside sample lattice", "Terrain packet cache budget exceeded",
    // "Terrain packet cache pinned budget exceeded", "Terrain packet cache
    // allocation exceeded budget" and what the builder and callbacks throw.
    std::shared_ptr<const TerrainMeshPacket> request(const QRect& packet,
                                                     const std::function<TerrainVertex(int, int)>& vertexAt,
                                                     const std::function<void()>& checkCancelled);

    // Bytes held by all cached packets: (lattice + triangle vertex capacity) x 72.
    std::int64_t cachedBytes() const;

    std::uint64_t activeContextNumber() const { return m_activeContextNumber; }
    std::uint64_t generation() const { return m_generation; }
    bool active() const { return m_active; }
    const SampleSource& sampleSource() const { return m_sampleSource; }
    std::size_t entryCount() const { return m_entryCount; }

private:
    struct Entry {
        std::uint64_t generation = 0;
        std::shared_ptr<const TerrainMeshPacket> packet;
    };
    struct Context {
        QString path;
        std::uint64_t number = 0;
        std::uint32_t value = 0;
        QSize lattice;
    };

    void purge();
    bool stale(std::uint64_t generation) const;

    std::uint64_t m_budget = 0;
    std::uint64_t m_generation = 0;
    bool m_active = false;
    bool m_busy = false;
    Context m_context;
    std::list<Entry> m_entries;
    std::size_t m_entryCount = 0;
    SampleSource m_sampleSource;
    std::uint64_t m_activeContextNumber = 0;
};

} // namespace Vantrel3D
