#pragma once

// The terrain a prepared vector layer was draped against. Two states are
// equal when all four members are, the key lists element by element. A
// layer whose pages were draped over several frames' terrains while the
// camera moved is `mixed`: it stands for no single terrain and equals none.

#include "globe/tiles/TileKey.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorTerrainState {
    std::uint64_t elevationRevision = 0;
    bool terrainEnabled = false;
    float exaggeration = 1.0f;
    std::vector<TileKey> tileKeys;
    bool mixed = false;

    friend bool operator==(const VectorTerrainState& a, const VectorTerrainState& b)
    {
        return !a.mixed && !b.mixed && a.elevationRevision == b.elevationRevision
            && a.terrainEnabled == b.terrainEnabled && a.exaggeration == b.exaggeration && a.tileKeys == b.tileKeys;
    }
};

} // namespace Vantrel3D::GlobeRuntime
