#pragma once

#include <cstdint>
#include <memory>

namespace Vantrel3D {
class ResourceAdmissionBudget;
}

namespace Vantrel3D::GlobeRuntime {

// Bytes of the draped vector pages of one renderer. The limit is not kept
// here: every page carries the one it was created under.
struct VectorCpuBudget {
    std::shared_ptr<ResourceAdmissionBudget> root; // null: no leases are taken
    std::uint64_t usedBytes = 0;                   // charged by all live pages
    std::uint64_t peakBytes = 0;                   // never lowered
};

} // namespace Vantrel3D::GlobeRuntime
