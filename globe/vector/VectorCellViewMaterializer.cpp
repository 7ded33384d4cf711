#include "globe/vector/VectorCellViewMaterializer.h"

#include <atomic>

namespace Vantrel3D::GlobeRuntime {

namespace {

// Set while the library loads, read by presentations on any thread.
std::atomic<VectorCellViewMaterializer> installed{nullptr};

} // namespace

VectorCellViewMaterializer vectorCellViewMaterializer()
{
    return installed.load(std::memory_order_acquire);
}

void setVectorCellViewMaterializer(VectorCellViewMaterializer materializer)
{
    installed.store(materializer, std::memory_order_release);
}

} // namespace Vantrel3D::GlobeRuntime
