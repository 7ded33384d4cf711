#pragma once

// Committing the pages of one cell into its residency entry under the
// residency's byte limit and its shared snapshot budget.

#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

class VectorCellResidency;

// Merges `page` into the pending load `generation` of `cellKey` and commits
// the cell when the page is its last. On false `error` says why and the
// residency is unchanged; `budgetExceeded` (may be null) tells a memory
// refusal from a content one.
VANTREL_GLOBE_EXPORT bool admitCellPage(VectorCellResidency& residency, const QString& cellKey,
    std::uint64_t generation, VectorImportResult page, QString& error, bool* budgetExceeded = nullptr);
// The same for a caller that has sized the page's attribute rows already
// (`vectorAttributeBytes`), so that they are not sized again.
VANTREL_GLOBE_EXPORT bool admitCellPage(VectorCellResidency& residency, const QString& cellKey,
    std::uint64_t generation, VectorImportResult page, std::uint64_t pageAttributeBytes, QString& error,
    bool* budgetExceeded = nullptr);

// What the residency and `incoming` hold, as the text of a byte-limit refusal.
VANTREL_GLOBE_EXPORT QString residencyBudgetReport(
    const VectorCellResidency& residency, const VectorImportResult& incoming);

// The estimate of `result` without the vertex blocks and polygon rings that
// already hold leases of their own.
VANTREL_GLOBE_EXPORT std::uint64_t sharedChargeBytes(const VectorImportResult& result);

} // namespace Vantrel3D::GlobeRuntime
