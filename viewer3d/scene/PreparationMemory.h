#pragma once

#include <cstdint>

namespace Vantrel3D {

// Bytes still held by the loader's temporary terrain buffers, by capacity.
struct PreparationMemory {
    std::uint64_t imageryPositionBytes = 0;
    std::uint64_t gridPositionBytes = 0;
    std::uint64_t gridSampleBytes = 0;
};

} // namespace Vantrel3D
