#include "globe/cells/VectorCellResidency.h"

#include <QSet>

#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {
constexpr std::uint64_t snapshotBudgetLimit = 134217728; // 128 MiB
} // namespace

VectorCellResidency::VectorCellResidency(
    std::uint64_t byteLimit, std::uint64_t cellLimit, std::shared_ptr<VectorSourceCacheBudget> snapshotBudget)
    : budget(snapshotBudget ? std::move(snapshotBudget) : sharedSnapshotBudget())
    , byteLimit(byteLimit)
    , cellLimit(cellLimit)
{
}

std::shared_ptr<VectorSourceCacheBudget> VectorCellResidency::sharedSnapshotBudget()
{
    // Made after the root, so destroyed before it at unload; leases keep the
    // budget state they charge alive on their own.
    static const std::shared_ptr<VectorSourceCacheBudget> budget
        = std::make_shared<VectorSourceCacheBudget>(snapshotBudgetLimit, VectorSourceCacheBudget::sharedCpuRoot());
    return budget;
}

void VectorCellResidency::releasePending(const QString& key, std::uint64_t generation)
{
    auto it = entries.find(key);
    if (it == entries.end() || it->pendingGeneration != generation) {
        return;
    }
    it->pendingSnapshot.reset();
    it->pendingBytes = 0;
    it->pendingGeneration = 0;
    if (!it->snapshot) {
        entries.erase(it);
    }
}

void VectorCellResidency::retainCells(const QList<QString>& keys)
{
    const QSet<QString> kept(keys.cbegin(), keys.cend());
    for (auto it = entries.begin(); it != entries.end();) {
        it = kept.contains(it.key()) ? std::next(it) : entries.erase(it);
    }
}

std::shared_ptr<const VectorImportResult> VectorCellResidency::currentSnapshot(const QString& key) const
{
    const auto it = entries.constFind(key);
    if (it == entries.cend()) {
        return {};
    }
    return it->snapshot ? it->snapshot : it->pendingSnapshot;
}

std::uint64_t VectorCellResidency::residentBytes() const
{
    std::uint64_t bytes = 0;
    for (const ResidencyEntry& entry : entries) {
        bytes += entry.snapshotBytes + entry.pendingBytes;
    }
    return bytes;
}

} // namespace Vantrel3D::GlobeRuntime
