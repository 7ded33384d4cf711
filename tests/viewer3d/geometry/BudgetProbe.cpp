#include "BudgetProbe.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;

const void* budgetProbeCpuRoot()
{
    return VectorSourceCacheBudget::sharedCpuRoot().get();
}

const void* budgetProbeVectorCache()
{
    return VectorSourceCacheBudget::shared().get();
}

std::shared_ptr<void> budgetProbeAcquire(std::uint64_t bytes)
{
    return VectorSourceCacheBudget::shared()->tryAcquire(bytes);
}

std::uint64_t budgetProbeStamp()
{
    return VectorSourceCacheBudget::shared()->nextStamp();
}
