#pragma once

#include "viewer3d/tiles/TileMatrix.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// A viewer request volume prepared once per tile for fast containment tests.
struct TileRequestVolume {
    std::int32_t kind = 0;
    std::vector<double> values;
    TileMatrix inverse = tileIdentityMatrix();
};

} // namespace Vantrel3D
