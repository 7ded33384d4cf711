#include "viewer3d/geometry/VectorSourceCacheBudget.h"

namespace Vantrel3D::GlobeRuntime {

namespace {
constexpr std::uint64_t cpuRootLimit = 268435456; // 256 MiB
constexpr std::uint64_t vectorCacheLimit = 134217728; // 128 MiB
} // namespace

std::shared_ptr<ResourceAdmissionBudget> VectorSourceCacheBudget::sharedCpuRoot()
{
    static const std::shared_ptr<ResourceAdmissionBudget> root =
        std::make_shared<ResourceAdmissionBudget>(cpuRootLimit, nullptr);
    return root;
}

std::shared_ptr<VectorSourceCacheBudget> VectorSourceCacheBudget::shared()
{
    // Made after the root, so destroyed before it at exit.
    static const std::shared_ptr<VectorSourceCacheBudget> budget =
        std::make_shared<VectorSourceCacheBudget>(vectorCacheLimit, sharedCpuRoot());
    return budget;
}

} // namespace Vantrel3D::GlobeRuntime
