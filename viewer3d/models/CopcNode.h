#pragma once

#include <cstdint>

namespace Vantrel3D {

// One COPC hierarchy node with points; offset is its identity.
struct CopcNode {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::uint64_t offset = 0;
    std::int32_t byteSize = 0;
    std::int32_t pointCount = 0;
};

} // namespace Vantrel3D
