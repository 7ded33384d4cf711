#pragma once

// Memory-admission functions over the budgets of the 3D library: a byte count
// in, a lease out (held as long as the memory it pays for), null when denied.

#include "vantrel.globe_export.h"
#include "viewer3d/geometry/ResourceAdmissionBudget.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

using MemoryAdmission = std::function<std::shared_ptr<void>(std::uint64_t)>;

// Admits through `budget`, which the function keeps alive; a null budget
// throws std::invalid_argument rather than silently admitting everything.
VANTREL_GLOBE_EXPORT MemoryAdmission budgetAdmission(std::shared_ptr<ResourceAdmissionBudget> budget);

// Admits through the process-wide CPU root, looked up on every call, so the
// function carries no state.
VANTREL_GLOBE_EXPORT std::shared_ptr<void> sharedCpuRootAdmission(std::uint64_t bytes);

} // namespace Vantrel3D::GlobeRuntime
