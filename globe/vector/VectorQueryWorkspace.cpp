#include "globe/vector/VectorQueryWorkspace.h"

#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorQueryCursor.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

namespace {

// Widened as signed: -1 becomes 2^64 - bytesPerId, which no budget admits.
std::uint64_t idBytes(int count, std::uint64_t bytesPerId)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(count)) * bytesPerId;
}

} // namespace

void admitQueryWorkspace(VectorQueryWorkspace& workspace, int count)
{
    workspace.lease = VectorSourceCacheBudget::sharedCpuRoot()->tryAcquire(idBytes(count, 8));
    if (!workspace.lease) {
        throw VectorBudgetExceeded("Shared CPU admission denied query workspace; previous coverage retained.");
    }
    workspace.ids.reserve(static_cast<std::size_t>(count));
}

void reserveRetainedPage(VectorQueryCursor& cursor, int count)
{
    std::shared_ptr<void> lease = VectorSourceCacheBudget::sharedCpuRoot()->tryAcquire(idBytes(count, 4));
    if (!lease) {
        throw VectorBudgetExceeded("Shared CPU admission denied retained query page.");
    }
    cursor.pageIds.reserve(static_cast<std::size_t>(count));
    cursor.pageLease = std::move(lease);
}

} // namespace Vantrel3D::GlobeRuntime
