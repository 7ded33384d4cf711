#include "viewer3d/viewport/TerrainDemandQueue.h"

#include "viewer3d/scene/TerrainMesh.h"

#include <atomic>
#include <memory>
#include <stdexcept>

namespace Vantrel3D {

TerrainDemandQueue::~TerrainDemandQueue()
{
    cancelInFlight();
}

std::optional<TerrainDemandTicket> TerrainDemandQueue::next(const TerrainMesh& mesh,
                                                            const TerrainDemandPredicate& accept,
                                                            const TerrainDemandPredicate& fits)
{
    if (inFlight || revision == 0)
        return std::nullopt;
    if (mesh.revision != revision)
        throw std::runtime_error("Terrain queue source revision mismatch");
    const TerrainDemandPredicate knownTest = [this](const TerrainPacketDemand& d) { return isKnown(d); };
    plan = planTerrainDemand(mesh, view.viewProjection, view.viewportSize, view.heightScale, view.lodThreshold,
                             view.roadsShown, view.buildingsShown, 1, budget, {}, knownTest, view.fallbackRanges,
                             accept, fits);
    if (plan.candidates.empty())
        return std::nullopt;
    ++sequence;
    TerrainDemandTicket ticket;
    static_cast<TerrainPacketDemand&>(ticket) = plan.candidates.front();
    ticket.sequence = sequence;
    ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
    inFlight = ticket;
    return ticket;
}

bool TerrainDemandQueue::complete(const TerrainDemandTicket& ticket, bool succeeded)
{
    if (!inFlight || inFlight->sequence != ticket.sequence || inFlight->cancelled != ticket.cancelled)
        return false;
    const bool accepted = succeeded && ticket.cancelled && !ticket.cancelled->load(std::memory_order_acquire)
        && ticket.identity == revision;
    if (accepted)
        insertKnown(ticket);
    inFlight.reset();
    return accepted;
}

void TerrainDemandQueue::reset()
{
    cancelInFlight();
    revision = 0;
    known.clear();
    plan = TerrainDemandPlan();
}

void TerrainDemandQueue::cancelInFlight()
{
    if (inFlight && inFlight->cancelled)
        inFlight->cancelled->store(true, std::memory_order_release);
}

void TerrainDemandQueue::insertKnown(const TerrainPacketDemand& demand)
{
    known.insert(terrainDemandKey(demand));
}

void TerrainDemandQueue::eraseKnown(const TerrainPacketDemand& demand)
{
    known.erase(terrainDemandKey(demand));
}

bool TerrainDemandQueue::isKnown(const TerrainPacketDemand& demand) const
{
    return known.count(terrainDemandKey(demand)) != 0;
}

} // namespace Vantrel3D
