#pragma once

#include <cstdint>

namespace Vantrel3D {

// How much of a tile selection a batch load merged.
struct TileBatchCoverage {
    std::uint64_t loadedTiles = 0;
    std::uint64_t remainingTiles = 0;
};

} // namespace Vantrel3D
