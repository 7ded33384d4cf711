#pragma once

// Level-of-detail transitions of a streamed layer: which of the cells on
// screen stay until the cells that replace them are resident. Pure functions
// over snapshots; callable from any thread.

#include "globe/vector/GeographicQueryGrid.h"

#include "vantrel.globe_export.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;
class VectorCellResidency;

// The cells to present, in ascending key order, and their snapshots.
struct CellTransitionPlan {
    QList<QString> cells;
    std::vector<std::shared_ptr<const VectorImportResult>> snapshots;
    bool incomplete = false; // some replacement is not resident yet
};

// Published and incoming cells that overlap one another, by list index.
struct CellTransitionGroup {
    std::vector<std::size_t> published;
    std::vector<std::size_t> incoming;
};

// Groups the overlapping cells of the two lists (at most 4,096 each, no
// overlap within a list), in the order of each group's lowest item.
// Throws std::invalid_argument for an invalid cell, an oversized list or
// overlapping cells within a list.
VANTREL_GLOBE_EXPORT std::vector<CellTransitionGroup> groupTransitionCells(
    const std::vector<GeographicQueryCell>& published, const std::vector<GeographicQueryCell>& incoming);

// Keeps the published snapshots of every group whose incoming cells are not
// all committed in `residency`, and takes the incoming ones elsewhere. On
// false `error` says why and `plan` is untouched.
VANTREL_GLOBE_EXPORT bool planCellTransition(const std::vector<std::shared_ptr<VectorImportResult>>& published,
    const VectorCellResidency& residency, const QList<QString>& incoming, CellTransitionPlan& plan, QString& error);

// Fills `residency` with the plan's snapshots as committed entries within its
// cell and byte limits. No lease is taken: the snapshots keep their own. On
// false `error` says why and `residency` is untouched.
VANTREL_GLOBE_EXPORT bool retainTransitionSnapshots(VectorCellResidency& residency,
    const std::vector<std::shared_ptr<const VectorImportResult>>& snapshots, QString& error);

} // namespace Vantrel3D::GlobeRuntime
