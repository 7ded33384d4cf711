#include "globe/renderer/VectorDrapeJournal.h"

#include "globe/vector/BudgetAdmission.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

namespace {

bool keyInQuadtree(const TileKey& key)
{
    if (key.z < 0 || key.z > 30)
        return false;
    const std::int64_t n = std::int64_t(1) << key.z;
    return key.x >= 0 && key.x < n && key.y >= 0 && key.y < n;
}

bool boundsFinite(const VectorDrapeTile& tile)
{
    for (const double value : {tile.west, tile.east, tile.south, tile.north, tile.southEdge, tile.northEdge,
             tile.elevOffset[0], tile.elevOffset[1], tile.elevScale})
        if (!std::isfinite(value))
            return false;
    return true;
}

} // namespace

std::unique_ptr<VectorDrapeJournal> VectorDrapeJournal::create(const Admission& admit)
{
    std::shared_ptr<void> lease = admit ? admit(kLeaseBytes) : sharedCpuRootAdmission(kLeaseBytes);
    if (!lease)
        return nullptr;
    return std::unique_ptr<VectorDrapeJournal>(new VectorDrapeJournal(std::move(lease)));
}

bool VectorDrapeJournal::refuse()
{
    m_usable = false;
    return false;
}

bool VectorDrapeJournal::record(const VectorDrapeTile& tile, bool direct, double u, double v)
{
    return recordRange(tile, direct, u, u, v, v);
}

bool VectorDrapeJournal::recordRange(
    const VectorDrapeTile& tile, bool direct, double uMin, double uMax, double vMin, double vMax)
{
    if (!m_usable || m_sealed || !keyInQuadtree(tile.key))
        return refuse();
    for (const double value : {uMin, uMax, vMin, vMax})
        if (!std::isfinite(value))
            return refuse();
    if (!boundsFinite(tile))
        return refuse();
    const double n = std::ldexp(1.0, tile.key.z);
    const double u0 = tile.key.x / n;
    const double u1 = (tile.key.x + 1) / n;
    const double v0 = tile.key.y / n;
    const double v1 = (tile.key.y + 1) / n;
    if (uMin < u0 || uMax > u1 || vMin < v0 || vMax > v1 || uMin > uMax || vMin > vMax)
        return refuse();
    for (std::uint64_t i = 0; i < m_entryCount; ++i) {
        Entry& entry = m_entries[i];
        if (!(entry.key == tile.key))
            continue;
        if (!(entry.tile == tile))
            return refuse();
        entry.uMin = std::min(entry.uMin, uMin);
        entry.uMax = std::max(entry.uMax, uMax);
        entry.vMin = std::min(entry.vMin, vMin);
        entry.vMax = std::max(entry.vMax, vMax);
        return true;
    }
    if (m_entryCount >= kMaxEntries)
        return refuse();
    m_entries[m_entryCount++] = Entry{tile.key, tile, direct, uMin, uMax, vMin, vMax};
    return true;
}

bool VectorDrapeJournal::verify(
    const std::vector<TileKey>& frameTiles, const TileLookup& cached, const TileLookup& direct) const
{
    if (!m_usable || m_entryCount == 0)
        return false;
    for (std::uint64_t i = 0; i < m_entryCount; ++i) {
        const Entry& entry = m_entries[i];
        const bool inFrame = std::find(frameTiles.begin(), frameTiles.end(), entry.key) != frameTiles.end();
        const std::optional<VectorDrapeTile> now
            = (!entry.direct && inFrame) ? (cached ? cached(entry.key) : std::nullopt)
                                         : (direct ? direct(entry.key) : std::nullopt);
        if (!now || !(*now == entry.tile))
            return false;
    }
    return true;
}

bool VectorDrapeJournal::merge(const VectorDrapeJournal& from)
{
    for (std::uint64_t i = 0; i < from.m_entryCount; ++i) {
        const Entry& entry = from.m_entries[i];
        if (!recordRange(entry.tile, entry.direct, entry.uMin, entry.uMax, entry.vMin, entry.vMax))
            return false;
    }
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
