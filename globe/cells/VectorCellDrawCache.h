#pragma once

// The drawable state of a streamed layer's cells, and the assignment of every
// feature to exactly one owning cell. A value type: copies share the entry
// table, which changes only as a whole.

#include "globe/cells/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VectorCellResidency;
class VectorSourceCacheBudget;

class VANTREL_GLOBE_EXPORT VectorCellDrawCache {
public:
    // One cell.
    struct Entry {
        std::shared_ptr<void> ownershipLease;
        std::weak_ptr<const VectorImportResult> result; // the resident result it was built from
        std::shared_ptr<const VectorImportResult> pinnedResult;
        QList<QString> ownership; // owned feature keys, ascending
        QByteArray styleKey;
        QByteArray geometryKey;
        std::shared_ptr<void> metadataLease;
        QMap<QString, std::shared_ptr<void>> chunkOwners;
        std::vector<std::shared_ptr<const VectorRenderMesh>> chunks;
        std::shared_ptr<const VectorRenderMesh> labelMesh;
        std::uint64_t estimatedBytes = 0;
        std::uint64_t pinnedResultBytes = 0;
    };

    // Which cell owns which features. A cell that owns nothing has no key.
    struct Membership {
        QMap<QString, std::shared_ptr<void>> ownershipLeases;
        QMap<QString, QList<QString>> ownership;
        std::int64_t ownedFeatures = 0;
    };

    // Working state of one cell's list while lists are built: the new list
    // is only written once it departs from the cached one.
    struct OwnershipListBuilder {
        std::optional<QList<QString>> existingList;
        std::shared_ptr<void> existingLease;
        std::shared_ptr<void> lease;
        std::shared_ptr<VectorSourceCacheBudget> budget;
        std::uint64_t bytes = 512;
        std::uint64_t count = 0;
        std::uint64_t matched = 0;
        bool diverged = false;
        QList<QString> keys;
    };

    VectorCellDrawCache();
    VectorCellDrawCache(
        std::uint64_t byteLimit, VectorLabelBudget labelBudget, std::shared_ptr<VectorSourceCacheBudget> budget);
    VectorCellDrawCache(const VectorCellDrawCache& other);
    VectorCellDrawCache(VectorCellDrawCache&& other) noexcept;
    VectorCellDrawCache& operator=(const VectorCellDrawCache& other);
    VectorCellDrawCache& operator=(VectorCellDrawCache&& other) noexcept;
    ~VectorCellDrawCache();

    // Fills `membership` for `cells`, reusing the cached lists where the
    // resident results are unchanged. On false `error` says why and
    // `membership` is untouched.
    bool prepareMembership(
        const VectorCellResidency& residency, const QList<QString>& cells, Membership& membership, QString& error);

    // The cell's resident mesh cut down to the features of `own` (sorted);
    // null for a presented mesh or one whose records do not tile it.
    static std::shared_ptr<const VectorRenderMesh> ownedSourceMesh(
        const VectorCellResidency& residency, const QString& cell, const QList<QString>& own);

    void clear();

    std::uint64_t cells() const;
    std::uint64_t builds() const { return m_builds; }
    std::uint64_t ownershipListBuilds() const { return m_ownershipListBuilds; }
    std::uint64_t membershipReuses() const { return m_membershipReuses; }
    std::uint64_t membershipPrefixCells() const { return m_membershipPrefixCells; }
    // Bytes of the entries' ownership lists, each entry counted.
    std::uint64_t ownershipBytes() const;

private:
    // Tests and benchmarks seed entries through it until the cache builds
    // its own.
    friend struct VectorCellDrawCacheAccess;

    // A feature key and the index of its cell in a cell list.
    struct OwnershipPair {
        const QString* feature;
        std::uint64_t cell;
    };

    // Lists from pairs in ascending feature-key order; `cellKeys` names the
    // pairs' cells in ascending order.
    bool buildOwnershipLists(const std::vector<OwnershipPair>& pairs, const QList<QString>& cellKeys,
        const std::shared_ptr<VectorSourceCacheBudget>& budget, Membership& out, QString& error);
    // The same from a feature-to-cell map.
    bool buildOwnershipLists(const QMap<QString, QString>& assignments,
        const std::shared_ptr<VectorSourceCacheBudget>& budget, Membership& out, QString& error);
    static bool appendOwnedKey(OwnershipListBuilder& builder, const QString& key);
    static QString listBudgetMessage(const OwnershipListBuilder& builder);
    static std::uint64_t ownershipListBytes(const QList<QString>& list);

    QMap<QString, Entry> m_entries;
    std::uint64_t m_byteLimit = 134217728;
    VectorLabelBudget m_labelBudget;
    std::shared_ptr<VectorSourceCacheBudget> m_budget;
    std::uint64_t m_builds = 0;
    std::uint64_t m_ownershipListBuilds = 0;
    std::uint64_t m_membershipReuses = 0;
    std::uint64_t m_membershipPrefixCells = 0;
};

} // namespace Vantrel3D::GlobeRuntime
