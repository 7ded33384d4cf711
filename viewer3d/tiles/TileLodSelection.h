#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/TileLodCamera.h"
#include "viewer3d/tiles/TileLodIndex.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

// The tiles to draw for one camera, in selection order.
struct TileLodSelection {
    std::vector<std::uint64_t> tiles;
    std::uint64_t visited = 0;
    bool budgetExhausted = false;
};

// Screen-space-error selection within a budget of 1..256 tiles. Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT TileLodSelection selectTileLod(const TileLodIndex& index, const TileLodCamera& camera,
                                                       const std::atomic<bool>& cancel, std::uint64_t budget);

} // namespace Vantrel3D
