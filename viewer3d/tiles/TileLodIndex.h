#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/TileLodNode.h"
#include "viewer3d/tiles/Tileset.h"

#include <atomic>
#include <vector>

namespace Vantrel3D {

// One node per tile, same indices; node 0 is the root.
struct TileLodIndex {
    std::vector<TileLodNode> nodes;
};

// Checks a resolved tileset once and prepares it for repeated selection.
// Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT TileLodIndex buildTileLodIndex(const Tileset& tileset, const std::atomic<bool>& cancel);

} // namespace Vantrel3D
