#pragma once

#include <cstdint>

namespace Vantrel3D {

// One chunk of a LAZ file; chunks are contiguous in bytes and point indices.
struct LazChunk {
    std::uint64_t offset = 0;
    std::uint64_t byteSize = 0;
    std::uint64_t firstPoint = 0;
    std::uint64_t pointCount = 0;
};

} // namespace Vantrel3D
