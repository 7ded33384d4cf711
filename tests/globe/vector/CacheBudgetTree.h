#pragma once

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <cstdint>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

// A cache budget under a root of its own, so that tests leave the
// process-wide budgets alone.
struct CacheBudgetTree {
    explicit CacheBudgetTree(std::uint64_t childLimit, std::uint64_t rootLimit = std::uint64_t{64} << 20)
        : root(std::make_shared<ResourceAdmissionBudget>(rootLimit, nullptr))
        , budget(std::make_shared<VectorSourceCacheBudget>(childLimit, root))
    {
    }
    std::uint64_t used() const { return budget->state->used.load(); }

    std::shared_ptr<ResourceAdmissionBudget> root;
    std::shared_ptr<VectorSourceCacheBudget> budget;
};

} // namespace Vantrel3D::GlobeRuntime
