#pragma once

// Admissions that charge the shared CPU root before an import or a cursor
// holds a page of record ids.

#include "vantrel.globe_export.h"

#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VectorQueryCursor;

// The record ids one import holds while it pages, with the lease paying for them.
struct VectorQueryWorkspace {
    std::shared_ptr<void> lease;
    std::vector<int> ids;
};

// Charges 8 bytes per id (a negative count asks for more than any budget
// holds), replacing the previous lease even when refused, then reserves the
// ids. Throws VectorBudgetExceeded when refused.
VANTREL_GLOBE_EXPORT void admitQueryWorkspace(VectorQueryWorkspace& workspace, int count);

// Charges 4 bytes per id and reserves the cursor's page ids; the old lease goes
// once the new page is paid for. Throws VectorBudgetExceeded when refused,
// leaving the cursor as it was.
VANTREL_GLOBE_EXPORT void reserveRetainedPage(VectorQueryCursor& cursor, int count);

} // namespace Vantrel3D::GlobeRuntime
