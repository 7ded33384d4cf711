#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainDemandTicket.h"
#include "viewer3d/viewport/TerrainDemandPlan.h"
#include "viewer3d/viewport/TerrainDemandView.h"

#include <cstdint>
#include <optional>
#include <set>

namespace Vantrel3D {

struct TerrainMesh;

// Turns the planner's best candidate into a ticket with a fresh cancel flag,
// remembers what was delivered and tracks the one ticket in flight. GUI
// thread only; a worker shares nothing but a ticket's cancel flag.
class VANTREL_VIEWER3D_EXPORT TerrainDemandQueue {
public:
    TerrainDemandQueue() = default;
    TerrainDemandQueue(const TerrainDemandQueue&) = delete;
    TerrainDemandQueue& operator=(const TerrainDemandQueue&) = delete;
    // A ticket still held is called off.
    ~TerrainDemandQueue();

    // Nothing while a ticket is in flight or the queue is reset. Throws
    // "Terrain queue source revision mismatch" for another mesh and what the
    // planner throws.
    std::optional<TerrainDemandTicket> next(const TerrainMesh& mesh, const TerrainDemandPredicate& accept,
                                            const TerrainDemandPredicate& fits);
    // Accepted only for the in-flight ticket (same sequence and flag object)
    // when it succeeded, was not cancelled and belongs to the queue's
    // revision; the in-flight ticket is released either way. Another ticket
    // changes nothing and gives false.
    bool complete(const TerrainDemandTicket& ticket, bool succeeded);
    // Cancels the in-flight ticket (which stays in flight), forgets the known
    // set and the plan; revision 0. View, sequence and budget stay.
    void reset();
    // Sets the in-flight ticket's cancel flag.
    void cancelInFlight();

    void insertKnown(const TerrainPacketDemand& demand);
    void eraseKnown(const TerrainPacketDemand& demand);
    bool isKnown(const TerrainPacketDemand& demand) const;

    // Demands already delivered or on the GPU.
    std::set<TerrainDemandKey> known;
    std::optional<TerrainDemandTicket> inFlight;
    TerrainDemandView view;
    // Mesh revision the queue works for; 0 after a reset.
    std::uint64_t revision = 0;
    std::uint64_t sequence = 0;
    std::uint64_t budget = 8388608;
    TerrainDemandPlan plan;
};

} // namespace Vantrel3D
