#include "globe/vector/BudgetAdmission.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <stdexcept>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

MemoryAdmission budgetAdmission(std::shared_ptr<ResourceAdmissionBudget> budget)
{
    if (!budget) {
        throw std::invalid_argument("Memory admission needs a budget");
    }
    return [budget = std::move(budget)](std::uint64_t bytes) -> std::shared_ptr<void> {
        return budget->tryAcquire(bytes);
    };
}

std::shared_ptr<void> sharedCpuRootAdmission(std::uint64_t bytes)
{
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    if (!root) {
        return {};
    }
    return root->tryAcquire(bytes);
}

} // namespace Vantrel3D::GlobeRuntime
