#include "viewer3d/scene/TerrainPacketCache.h"

#include "viewer3d/scene/TerrainPacketBuilder.h"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

std::atomic<std::uint64_t> terrainCacheContextCounter{0};

std::uint64_t packetCacheBytes(const TerrainMeshPacket& packet)
{
    return (std::uint64_t(packet.gridVertices.capacity()) + std::uint64_t(packet.triangleVertices.capacity()))
           * sizeof(TerrainVertex);
}

// Clears the busy mark however the request ends.
class TerrainCacheBusy {
public:
    explicit TerrainCacheBusy(bool& busy)
        : m_busy(busy)
    {
        m_busy = true;
    }
    ~TerrainCacheBusy() { m_busy = false; }
    TerrainCacheBusy(const TerrainCacheBusy&) = delete;
    TerrainCacheBusy& operator=(const TerrainCacheBusy&) = delete;

private:
    bool& m_busy;
};

} // namespace

TerrainPacketCache::TerrainPacketCache(std::uint64_t budgetBytes)
    : m_budget(budgetBytes)
{
}

void TerrainPacketCache::setContext(const QString& path, const QSize& lattice, SampleSource sampleSource,
                                    std::uint32_t value)
{
    if (!sampleSource)
        throw std::runtime_error("Missing terrain session sample source");
    const std::uint64_t number = ++terrainCacheContextCounter;
    if (path.isEmpty() || lattice.width() < 2 || lattice.height() < 2)
        throw std::runtime_error("Invalid terrain cache context");
    m_context = Context{path, number, value, lattice};
    m_active = true;
    ++m_generation;
    purge();
    m_sampleSource = std::move(sampleSource);
    m_activeContextNumber = number;
}

void TerrainPacketCache::purge()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->generation != m_generation && it->packet.use_count() == 1) {
            it = m_entries.erase(it);
            --m_entryCount;
        } else {
            ++it;
        }
    }
}

bool TerrainPacketCache::stale(std::uint64_t generation) const
{
    return !m_active || m_generation != generation;
}

std::int64_t TerrainPacketCache::cachedBytes() const
{
    std::uint64_t total = 0;
    for (const Entry& entry : m_entries)
        total += packetCacheBytes(*entry.packet);
    return std::int64_t(total);
}

std::shared_ptr<const TerrainMeshPacket> TerrainPacketCache::request(
    const QRect& packet, const std::function<TerrainVertex(int, int)>& vertexAt,
    const std::function<void()>& checkCancelled)
{
    if (m_busy)
        throw std::runtime_error("Reentrant terrain cache request");
    const TerrainCacheBusy busy(m_busy);
    if (!m_active)
        throw std::runtime_error("Terrain cache has no active scene");

    const std::uint64_t generation = m_generation;
    const QSize lattice = m_context.lattice;
    const auto checkFresh = [&] {
        if (checkCancelled)
            checkCancelled();
        if (stale(generation))
            throw std::runtime_error("Stale terrain packet request");
    };
    checkFresh();
    if (!terrainPacketInsideCells(lattice, packet))
        throw std::runtime_error("Terrain packet outside sample lattice");
    const std::uint64_t bytes = terrainPacketBytes(packet);
    purge();

    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->generation == generation && it->packet->window == packet) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            return m_entries.front().packet;
        }
    }
    if (bytes > m_budget)
        throw std::runtime_error("Terrain packet cache budget exceeded");
    std::uint64_t held = std::uint64_t(cachedBytes());
    while (held > m_budget - bytes) {
        auto victim = m_entries.end();
        for (auto it = m_entries.end(); it != m_entries.begin();) {
            --it;
            if (it->packet.use_count() == 1) {
                victim = it;
                break;
            }
        }
        if (victim == m_entries.end())
            throw std::runtime_error("Terrain packet cache pinned budget exceeded");
        held -= packetCacheBytes(*victim->packet);
        m_entries.erase(victim);
        --m_entryCount;
    }

    TerrainMeshPacket built = buildTerrainPacket(lattice, packet, vertexAt, bytes, checkFresh);
    checkFresh();
    held = std::uint64_t(cachedBytes());
    if (packetCacheBytes(built) > m_budget - std::min(held, m_budget))
        throw std::runtime_error("Terrain packet cache allocation exceeded budget");
    m_entries.push_front(Entry{generation, std::make_shared<const TerrainMeshPacket>(std::move(built))});
    ++m_entryCount;
    return m_entries.front().packet;
}

} // namespace Vantrel3D
