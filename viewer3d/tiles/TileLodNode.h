#pragma once

#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/tiles/TileRequestVolume.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Vantrel3D {

// What selection needs of one tile per frame, in world units.
struct TileLodNode {
    std::optional<TileRequestVolume> requestVolume;
    Vec3d centre;
    double radius = 0.0;
    double error = 0.0;
    bool additive = false;
    bool hasContent = false;
    std::vector<std::uint64_t> children;
};

} // namespace Vantrel3D
