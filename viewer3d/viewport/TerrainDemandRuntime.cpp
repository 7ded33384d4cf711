#include "viewer3d/viewport/TerrainDemandRuntime.h"

#include "viewer3d/scene/TerrainDemandSource.h"

namespace Vantrel3D {

TerrainDemandRuntime::TerrainDemandRuntime()
{
    pool.setMaxThreadCount(1);
}

TerrainDemandRuntime::~TerrainDemandRuntime()
{
    stop();
}

void TerrainDemandRuntime::reset()
{
    source.reset();
    ready.clear();
    resident.clear();
    reserved = 0;
    meshRevision = 0;
    failureMessage.clear();
    if (!job)
        return;
    // The running read must stop soon: its ticket is called off here, and the
    // job is dropped once it has finished.
    if (job->ticket.cancelled)
        job->ticket.cancelled->store(true, std::memory_order_release);
    if (job->done.load(std::memory_order_acquire))
        job.reset();
}

void TerrainDemandRuntime::stop()
{
    reset();
    pool.waitForDone(-1);
    job.reset();
    ready.clear();
    resident.clear();
    reserved = 0;
    failureMessage.clear();
}

std::uint64_t TerrainDemandRuntime::heldBytes() const
{
    const std::uint64_t running = job ? job->reservedBytes : 0;
    // Both terms are bounded by the demand budgets; saturate all the same.
    return running > UINT64_MAX - reserved ? UINT64_MAX : reserved + running;
}

} // namespace Vantrel3D
