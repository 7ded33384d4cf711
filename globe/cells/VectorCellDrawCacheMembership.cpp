// Feature ownership of the draw cache: which cell draws each feature, and the
// per-cell lists of owned keys under their budget leases.
#include "globe/cells/VectorCellDrawCache.h"

#include "globe/cells/VectorCellResidency.h"
#include "globe/cells/VectorOwnedMesh.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t maxOwnershipReferences = 0x0FFFFFFFFFFFFF00ull; // keeps (total + 256) * 16 in range
constexpr std::uint64_t workspacePairBytes = 16;

bool sameResult(const VectorCellDrawCache::Entry& entry, const std::shared_ptr<const VectorImportResult>& result)
{
    return result && entry.result.lock() == result;
}

// A prefix cell kept with its cached list.
struct KeptCell {
    QString cell;
    QList<QString> list;
    std::shared_ptr<void> lease;
};

} // namespace

QString VectorCellDrawCache::listBudgetMessage(const OwnershipListBuilder& builder)
{
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t used = builder.budget ? builder.budget->state->used.load() : 0;
    const std::uint64_t limit = builder.budget ? builder.budget->state->limit : 0;
    return QStringLiteral("Shared cell ownership list budget exceeded: requested=%1 childBytes=%2 childLimit=%3 "
                          "rootBytes=%4 rootLimit=%5 previousRecords=%6 newRecords=%7.")
        .arg(builder.bytes)
        .arg(used)
        .arg(limit)
        .arg(root->state->used.load())
        .arg(root->state->limit)
        .arg(builder.existingList ? static_cast<quint64>(builder.existingList->size()) : 0)
        .arg(builder.count);
}

bool VectorCellDrawCache::appendOwnedKey(OwnershipListBuilder& builder, const QString& key)
{
    const QList<QString>* existing = builder.existingList ? &*builder.existingList : nullptr;
    if (!builder.diverged && existing != nullptr && builder.matched < static_cast<std::uint64_t>(existing->size())
        && existing->at(static_cast<qsizetype>(builder.matched)) == key) {
        ++builder.matched;
        return true;
    }
    if (!builder.diverged) {
        if (!builder.lease) {
            builder.lease = builder.budget ? builder.budget->tryAcquire(builder.bytes) : nullptr;
            if (!builder.lease) {
                return false;
            }
        }
        builder.keys.reserve(static_cast<qsizetype>(builder.count));
        if (existing != nullptr) {
            builder.keys.append(existing->first(static_cast<qsizetype>(builder.matched)));
        }
        builder.diverged = true;
    }
    builder.keys.append(key);
    ++builder.matched;
    return true;
}

bool VectorCellDrawCache::buildOwnershipLists(const std::vector<OwnershipPair>& pairs, const QList<QString>& cellKeys,
    const std::shared_ptr<VectorSourceCacheBudget>& budget, Membership& out, QString& error)
{
    std::vector<std::optional<OwnershipListBuilder>> builders(static_cast<std::size_t>(cellKeys.size()));
    Membership built;
    for (const OwnershipPair& pair : pairs) {
        std::optional<OwnershipListBuilder>& slot = builders[static_cast<std::size_t>(pair.cell)];
        if (!slot) {
            slot.emplace();
            const auto entry = m_entries.constFind(cellKeys.at(static_cast<qsizetype>(pair.cell)));
            if (entry != m_entries.cend()) {
                slot->existingList = entry->ownership;
                slot->existingLease = entry->ownershipLease;
            }
            slot->budget = budget;
        }
        ++slot->count;
        ++built.ownedFeatures;
        const std::uint64_t added = 24 + 2 * static_cast<std::uint64_t>(pair.feature->capacity());
        if (slot->bytes > std::numeric_limits<std::uint64_t>::max() - added) {
            error = QStringLiteral("Cell ownership list size overflow.");
            return false;
        }
        slot->bytes += added;
    }
    for (const OwnershipPair& pair : pairs) {
        OwnershipListBuilder& builder = *builders[static_cast<std::size_t>(pair.cell)];
        if (!appendOwnedKey(builder, *pair.feature)) {
            error = listBudgetMessage(builder);
            return false;
        }
    }
    for (std::size_t i = 0; i < builders.size(); ++i) {
        if (!builders[i]) {
            continue;
        }
        OwnershipListBuilder& builder = *builders[i];
        const QString& cell = cellKeys.at(static_cast<qsizetype>(i));
        if (!builder.diverged && builder.existingList
            && builder.matched == static_cast<std::uint64_t>(builder.existingList->size())) {
            // Unchanged: the same shared list under the lease it already has.
            built.ownership.insert(cell, *builder.existingList);
            built.ownershipLeases.insert(cell, builder.existingLease);
            continue;
        }
        if (!builder.lease) {
            builder.lease = builder.budget ? builder.budget->tryAcquire(builder.bytes) : nullptr;
            if (!builder.lease) {
                error = listBudgetMessage(builder);
                return false;
            }
        }
        ++m_ownershipListBuilds;
        if (!builder.diverged) {
            // A leading part of the cached list.
            builder.keys = builder.existingList
                ? builder.existingList->first(static_cast<qsizetype>(builder.matched))
                : QList<QString>();
        }
        built.ownership.insert(cell, std::move(builder.keys));
        built.ownershipLeases.insert(cell, builder.lease);
    }
    out = std::move(built);
    return true;
}

bool VectorCellDrawCache::buildOwnershipLists(const QMap<QString, QString>& assignments,
    const std::shared_ptr<VectorSourceCacheBudget>& budget, Membership& out, QString& error)
{
    QList<QString> cellKeys;
    for (const QString& cell : assignments) {
        cellKeys.append(cell);
    }
    std::sort(cellKeys.begin(), cellKeys.end());
    cellKeys.erase(std::unique(cellKeys.begin(), cellKeys.end()), cellKeys.end());
    QHash<QString, std::uint64_t> indexes;
    for (qsizetype i = 0; i < cellKeys.size(); ++i) {
        indexes.insert(cellKeys.at(i), static_cast<std::uint64_t>(i));
    }
    std::vector<OwnershipPair> pairs;
    pairs.reserve(static_cast<std::size_t>(assignments.size()));
    for (auto it = assignments.cbegin(); it != assignments.cend(); ++it) {
        pairs.push_back({&it.key(), indexes.value(it.value())});
    }
    return buildOwnershipLists(pairs, cellKeys, budget, out, error);
}

bool VectorCellDrawCache::prepareMembership(
    const VectorCellResidency& residency, const QList<QString>& cells, Membership& membership, QString& error)
{
    error.clear();
    QList<QString> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    // Whole reuse: every resident cell has an entry built from the same
    // result, and there is no other entry.
    if (!m_entries.isEmpty()) {
        bool reusable = true;
        qsizetype matched = 0;
        for (const QString& cell : std::as_const(sorted)) {
            const auto result = residency.currentSnapshot(cell);
            const auto entry = m_entries.constFind(cell);
            if (result) {
                if (entry == m_entries.cend() || !sameResult(*entry, result)) {
                    reusable = false;
                    break;
                }
                ++matched;
            } else if (entry != m_entries.cend()) {
                reusable = false;
                break;
            }
        }
        if (reusable && matched == m_entries.size()) {
            Membership reused;
            for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
                if (it->ownership.isEmpty()) {
                    continue; // a cell that owns nothing has no key
                }
                reused.ownership.insert(it.key(), it->ownership);
                reused.ownershipLeases.insert(it.key(), it->ownershipLease);
                reused.ownedFeatures += it->ownership.size();
            }
            membership = std::move(reused);
            ++m_membershipReuses;
            return true;
        }
    }

    // Leading cells whose entries still match keep their lists unscanned.
    std::vector<KeptCell> kept;
    for (auto entry = m_entries.cbegin();
         entry != m_entries.cend() && kept.size() < static_cast<std::size_t>(sorted.size()); ++entry) {
        const QString& cell = sorted.at(static_cast<qsizetype>(kept.size()));
        if (entry.key() != cell || !sameResult(*entry, residency.currentSnapshot(cell))) {
            break;
        }
        kept.push_back({cell, entry->ownership, entry->ownershipLease});
    }
    const std::size_t prefix = kept.size();

    // The snapshots are held for the call: the pairs point into their meshes.
    std::vector<std::shared_ptr<const VectorImportResult>> results(static_cast<std::size_t>(sorted.size()));
    std::uint64_t total = 0;
    for (std::size_t i = prefix; i < results.size(); ++i) {
        results[i] = residency.currentSnapshot(sorted.at(static_cast<qsizetype>(i)));
        if (!results[i]) {
            continue;
        }
        if (!results[i]->mesh) {
            error = QStringLiteral("Missing source mesh.");
            return false;
        }
        const auto count = static_cast<std::uint64_t>(results[i]->mesh->features.size());
        if (total > std::numeric_limits<std::uint64_t>::max() - count) {
            error = QStringLiteral("Ownership reference count overflow.");
            return false;
        }
        total += count;
    }
    if (total >= maxOwnershipReferences) {
        error = QStringLiteral("Ownership reference size overflow.");
        return false;
    }
    const auto workspace = VectorSourceCacheBudget::sharedCpuRoot()->tryAcquire((total + 256) * workspacePairBytes);
    if (!workspace) {
        error = QStringLiteral("Compact ownership workspace exceeds the shared CPU budget.");
        return false;
    }

    std::vector<OwnershipPair> pairs;
    static_assert(sizeof(OwnershipPair) == workspacePairBytes);
    pairs.reserve(static_cast<std::size_t>(total));
    for (std::size_t i = prefix; i < results.size(); ++i) {
        if (results[i]) {
            // Read only: resident snapshots are read by other threads at once.
            for (const VectorRenderMesh::FeatureRecord& record : std::as_const(results[i]->mesh->features)) {
                pairs.push_back({&record.featureKey, static_cast<std::uint64_t>(i)});
            }
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const OwnershipPair& a, const OwnershipPair& b) {
        const int order = QString::compare(*a.feature, *b.feature, Qt::CaseSensitive);
        return order < 0 || (order == 0 && a.cell < b.cell);
    });

    // The first holder of each key owns it unless a kept cell already does.
    const QString* previous = nullptr;
    std::size_t written = 0;
    for (const OwnershipPair& pair : pairs) {
        const bool repeated = previous != nullptr && *previous == *pair.feature;
        previous = pair.feature;
        if (repeated) {
            continue;
        }
        const bool held = std::any_of(kept.cbegin(), kept.cend(), [&pair](const KeptCell& cell) {
            return std::binary_search(cell.list.cbegin(), cell.list.cend(), *pair.feature);
        });
        if (!held) {
            pairs[written++] = pair;
        }
    }
    pairs.resize(written);

    Membership built;
    const auto& listBudget = m_budget ? m_budget : residency.budget;
    if (!buildOwnershipLists(pairs, sorted, listBudget, built, error)) {
        return false;
    }
    for (const KeptCell& cell : kept) {
        if (cell.list.isEmpty()) {
            continue;
        }
        built.ownership.insert(cell.cell, cell.list);
        built.ownershipLeases.insert(cell.cell, cell.lease);
        built.ownedFeatures += cell.list.size();
    }
    membership = std::move(built);
    m_membershipPrefixCells += prefix;
    return true;
}

std::shared_ptr<const VectorRenderMesh> VectorCellDrawCache::ownedSourceMesh(
    const VectorCellResidency& residency, const QString& cell, const QList<QString>& own)
{
    const auto result = residency.currentSnapshot(cell);
    if (!result || !result->mesh) {
        return {};
    }
    return ownedFeatureMesh(result->mesh,
        [&own](const QString& feature) { return std::binary_search(own.cbegin(), own.cend(), feature); });
}

} // namespace Vantrel3D::GlobeRuntime
