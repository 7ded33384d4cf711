#include "globe/cells/VectorCellViewAttributes.h"

#include "globe/vector/VectorImportResult.h"

namespace Vantrel3D::GlobeRuntime {

bool VectorCellViewAttributes::matches(const QList<QString>& cells, const std::vector<Source>& sources) const
{
    if (m_sources.empty() || sources.size() != m_sources.size() || cells != m_cells) {
        return false;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Snapshots are immutable once admitted, so the same snapshot holds
        // the same rows; owned lists are usually the very same shared list.
        const Remembered& remembered = m_sources[i];
        const Source& source = sources[i];
        if (remembered.present != (source.snapshot != nullptr) || remembered.snapshot.lock() != source.snapshot
            || remembered.owned != source.owned) {
            return false;
        }
    }
    return true;
}

void VectorCellViewAttributes::remember(const QList<QString>& cells, const std::vector<Source>& sources,
    const QMap<QString, QVariantMap>& attributes, std::uint64_t bytes)
{
    m_cells = cells;
    m_sources.clear();
    m_sources.reserve(sources.size());
    for (const Source& source : sources) {
        m_sources.push_back({source.snapshot, source.snapshot != nullptr, source.owned});
    }
    m_attributes = attributes;
    m_bytes = bytes;
}

void VectorCellViewAttributes::clear()
{
    *this = VectorCellViewAttributes();
}

} // namespace Vantrel3D::GlobeRuntime
