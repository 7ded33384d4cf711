#pragma once

#include "viewer3d/scene/TerrainPacketDemand.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vantrel3D {

// A queued demand: the GUI thread clears the flag while the demand is still
// wanted and sets it to call the read off. A missing flag counts as cancelled.
struct TerrainDemandTicket : TerrainPacketDemand {
    std::uint64_t sequence = 0;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

} // namespace Vantrel3D
