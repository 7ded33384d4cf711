#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/ResourceAdmissionBudget.h"

#include <memory>

namespace Vantrel3D::GlobeRuntime {

// The two process-wide budgets: the CPU-memory root (256 MiB) and the vector
// source caches (128 MiB) beneath it. The factories live in Vantrel.Viewer3D
// only, so every library in the process gets the same two objects.
class VANTREL_VIEWER3D_EXPORT VectorSourceCacheBudget : public ResourceAdmissionBudget {
public:
    using ResourceAdmissionBudget::ResourceAdmissionBudget;

    static std::shared_ptr<ResourceAdmissionBudget> sharedCpuRoot();
    static std::shared_ptr<VectorSourceCacheBudget> shared();
};

} // namespace Vantrel3D::GlobeRuntime
