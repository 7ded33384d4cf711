#pragma once

// The drawable state of a streamed layer's cells, and the assignment of every
// feature to exactly one owning cell. A value type: copies share the entry
// table, which changes only as a whole.

#include "globe/cells/VectorCellViewAttributes.h"
#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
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

    // Owner of a recoloured chunk: the cell's restyle lease, and the owner the
    // chunk had before, which still pays for its geometry.
    struct RestyleOwner {
        std::shared_ptr<void> lease;
        std::shared_ptr<void> previousOwner;
    };

    // Owner of a leased chunk or label mesh. `retainedResult` keeps the
    // resident result alive while the mesh views unleased blocks of it.
    struct PresentationOwner {
        std::shared_ptr<void> lease;
        std::shared_ptr<const VectorImportResult> retainedResult;
        std::shared_ptr<void> metadataLease;
    };

    using MeshList = std::vector<std::shared_ptr<const VectorRenderMesh>>;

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

    // Rebuilds, restyles or reuses the entries of `cells` (in this order; a
    // cell listed again is skipped) for the published `view` and installs
    // them only when every cell succeeded;
    // `meshes` then holds their chunks, cell after cell. On false `error`
    // says why and the cache and `meshes` are unchanged. Without `membership`
    // the ownership comes from `featureCells`, else from the residency, and
    // `membershipReady` is called once it is built.
    bool update(const VectorCellResidency& residency, const QList<QString>& cells, const VectorImportResult& view,
        const QString& layerId, MeshList& meshes, QString& error, const std::atomic<bool>* cancel = nullptr,
        const QMap<QString, QString>* featureCells = nullptr, std::function<void()> membershipReady = {},
        const Membership* membership = nullptr);

    // The cell's resident mesh cut down to the features of `own` (sorted);
    // null for a presented mesh or one whose records do not tile it.
    static std::shared_ptr<const VectorRenderMesh> ownedSourceMesh(
        const VectorCellResidency& residency, const QString& cell, const QList<QString>& own);

    void clear();

    // The attribute rows of the last cell view built beside this cache, for
    // the next view over the same cells.
    VectorCellViewAttributes& viewRows() { return m_viewRows; }

    // Whether some cell owns the feature.
    bool contains(const QString& featureKey) const;
    // The feature's vertices over all chunks of its owning cell as one new
    // mesh; null when no cell owns it.
    std::shared_ptr<VectorRenderMesh> featureGeometry(const QString& featureKey) const;
    // The feature's geometry widened and recoloured as a highlight.
    std::shared_ptr<VectorRenderMesh> selection(const QString& featureKey) const;
    // The entries' label meshes that hold vertices, in cell key order.
    MeshList labels() const;

    std::uint64_t cells() const;
    std::uint64_t builds() const { return m_builds; }
    std::uint64_t ownershipListBuilds() const { return m_ownershipListBuilds; }
    std::uint64_t membershipReuses() const { return m_membershipReuses; }
    std::uint64_t membershipPrefixCells() const { return m_membershipPrefixCells; }
    // Bytes of the entries' ownership lists, each entry counted.
    std::uint64_t ownershipBytes() const;
    // Estimated bytes of all entries, blocks shared between them counted once.
    std::uint64_t retainedBytes() const;

private:
    // Tests and benchmarks read and seed entries through it.
    friend struct VectorCellDrawCacheAccess;

    // Byte accounting of one rebuilt cell.
    struct DrawAccounting;
    // The state of one running update.
    struct UpdateRun;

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
    // The entry's estimate less the vertex bytes of blocks already in `seen`;
    // adds the entry's blocks to `seen`.
    static std::uint64_t uniqueEntryBytes(const Entry& entry, QSet<const void*>& seen);

    QMap<QString, Entry> m_entries;
    std::uint64_t m_byteLimit = 134217728;
    VectorLabelBudget m_labelBudget;
    std::shared_ptr<VectorSourceCacheBudget> m_budget;
    std::uint64_t m_builds = 0;
    std::uint64_t m_ownershipListBuilds = 0;
    std::uint64_t m_membershipReuses = 0;
    std::uint64_t m_membershipPrefixCells = 0;
    VectorCellViewAttributes m_viewRows;
};

} // namespace Vantrel3D::GlobeRuntime
