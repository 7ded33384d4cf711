#pragma once

#include "viewer3d/scene/TerrainPacketDemand.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace Vantrel3D {

// A queued demand: the GUI thread clears the flag while the demand is still
// wanted and sets it to call the read off. A missing flag counts as cancelled.
struct TerrainDemandTicket : TerrainPacketDemand {
    std::uint64_t sequence = 0;
    std::shared_ptr<std::atomic<bool>> cancelled;

    // Throws std::runtime_error "Terrain demand cancelled" unless the flag
    // exists and is clear; sources call it at fixed points of a read.
    void throwIfCancelled() const
    {
        if (!cancelled || cancelled->load(std::memory_order_acquire))
            throw std::runtime_error("Terrain demand cancelled");
    }
};

} // namespace Vantrel3D
