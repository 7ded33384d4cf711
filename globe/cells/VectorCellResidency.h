#pragma once

// The cell snapshots a stream keeps resident: at most `cellLimit` cells under
// `byteLimit` retained bytes, each admitted snapshot charged to a shared
// snapshot budget.

#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT VectorCellResidency {
public:
    // One residency slot.
    struct ResidencyEntry {
        std::uint64_t pendingGeneration = 0; // 0: no load in progress
        std::shared_ptr<const VectorImportResult> snapshot;        // complete content
        std::shared_ptr<const VectorImportResult> pendingSnapshot; // pages merged so far
        std::uint64_t snapshotBytes = 0;
        std::uint64_t pendingBytes = 0;
    };

    // The lease and the result in one allocation; entries alias `result`, so
    // the charge ends with the last holder of the snapshot. The lease is
    // declared first so that it is returned after the result is freed.
    struct AdmittedSnapshot {
        AdmittedSnapshot(std::shared_ptr<ResourceAdmissionBudget::Lease> snapshotLease, VectorImportResult&& content)
            : lease(std::move(snapshotLease))
            , result(std::move(content))
        {
        }

        std::shared_ptr<ResourceAdmissionBudget::Lease> lease;
        VectorImportResult result;
    };

    // An empty budget means `sharedSnapshotBudget`.
    VectorCellResidency(std::uint64_t byteLimit, std::uint64_t cellLimit,
        std::shared_ptr<VectorSourceCacheBudget> snapshotBudget = {});

    // 128 MiB under the process-wide CPU root; made once and kept until unload.
    static std::shared_ptr<VectorSourceCacheBudget> sharedSnapshotBudget();

    // Gives up the pending load `generation` of `key`; an entry left without
    // any snapshot is removed.
    void releasePending(const QString& key, std::uint64_t generation);
    // Drops every entry whose key is not listed.
    void retainCells(const QList<QString>& keys);
    // The committed snapshot, else the pending one, else null.
    std::shared_ptr<const VectorImportResult> currentSnapshot(const QString& key) const;
    // Bytes accounted for all committed and pending snapshots.
    std::uint64_t residentBytes() const;

    std::shared_ptr<VectorSourceCacheBudget> budget;
    QMap<QString, ResidencyEntry> entries;
    QString sourceKey;
    std::uint64_t lastGeneration = 0;
    std::uint64_t byteLimit = 0;
    std::uint64_t cellLimit = 0;
};

} // namespace Vantrel3D::GlobeRuntime
