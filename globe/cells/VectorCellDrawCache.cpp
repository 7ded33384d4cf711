#include "globe/cells/VectorCellDrawCache.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <utility>

namespace Vantrel3D::GlobeRuntime {

VectorCellDrawCache::VectorCellDrawCache() = default;

VectorCellDrawCache::VectorCellDrawCache(
    std::uint64_t byteLimit, VectorLabelBudget labelBudget, std::shared_ptr<VectorSourceCacheBudget> budget)
    : m_byteLimit(byteLimit)
    , m_labelBudget(labelBudget)
    , m_budget(std::move(budget))
{
}

// Copies share the table; moves take it and the budget pointer but leave the
// source its limits and counters, which the defaults do.
VectorCellDrawCache::VectorCellDrawCache(const VectorCellDrawCache& other) = default;
VectorCellDrawCache::VectorCellDrawCache(VectorCellDrawCache&& other) noexcept = default;
VectorCellDrawCache& VectorCellDrawCache::operator=(const VectorCellDrawCache& other) = default;
VectorCellDrawCache& VectorCellDrawCache::operator=(VectorCellDrawCache&& other) noexcept = default;
VectorCellDrawCache::~VectorCellDrawCache() = default;

void VectorCellDrawCache::clear()
{
    // Empties a table held alone in place and lets go of a shared one.
    m_entries.clear();
    m_viewRows.clear();
}

std::uint64_t VectorCellDrawCache::cells() const
{
    return static_cast<std::uint64_t>(m_entries.size());
}

std::uint64_t VectorCellDrawCache::ownershipListBytes(const QList<QString>& list)
{
    std::uint64_t bytes = 512 + 24 * static_cast<std::uint64_t>(list.size());
    for (const QString& key : list) {
        bytes += 2 * static_cast<std::uint64_t>(key.capacity());
    }
    return bytes;
}

std::uint64_t VectorCellDrawCache::ownershipBytes() const
{
    std::uint64_t bytes = 0;
    for (const Entry& entry : m_entries) {
        bytes += ownershipListBytes(entry.ownership);
    }
    return bytes;
}

} // namespace Vantrel3D::GlobeRuntime
