#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainDemandPayload.h"
#include "viewer3d/scene/TerrainDemandTicket.h"
#include "viewer3d/scene/TerrainPacketDemand.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Turns a lattice sample (column, row, height) into a render vertex; the same
// function built the displayed mesh, so demanded packets match it.
using TerrainVertexFunction = std::function<TerrainVertex(int, int, float)>;

// Where the viewport's terrain demand runtime fetches detail for the area in
// view. Sources are immutable once built and are shared through
// std::shared_ptr by the mesh and the runtime, so one source may serve the GUI
// thread (accepts, estimatedBytes) and a worker (read) at once.
// The virtual operations keep this slot order.
class VANTREL_VIEWER3D_EXPORT TerrainDemandSource {
public:
    TerrainDemandSource() = default;
    TerrainDemandSource(const TerrainDemandSource&) = delete;
    TerrainDemandSource& operator=(const TerrainDemandSource&) = delete;
    virtual ~TerrainDemandSource();

    virtual bool accepts(const TerrainPacketDemand& demand) const = 0;
    // Bytes the read holds at its peak; the runtime reserves them first.
    virtual std::uint64_t estimatedBytes(const TerrainPacketDemand& demand) const = 0;
    virtual TerrainDemandPayload read(const TerrainDemandTicket& ticket, std::uint64_t budgetBytes) const = 0;
};

} // namespace Vantrel3D
