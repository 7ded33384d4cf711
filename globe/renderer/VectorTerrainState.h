#pragma once

// The terrain a prepared vector layer was draped against. Two states are
// equal when all four members are, the key lists element by element.

#include "globe/tiles/TileKey.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorTerrainState {
    std::uint64_t elevationRevision = 0;
    bool terrainEnabled = false;
    float exaggeration = 1.0f;
    std::vector<TileKey> tileKeys;

    friend bool operator==(const VectorTerrainState&, const VectorTerrainState&) = default;
};

} // namespace Vantrel3D::GlobeRuntime
