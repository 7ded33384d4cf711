#pragma once

#include <cstdint>

namespace Vantrel3D {

// Box of a run of mesh vertices. valid: the run lies inside the vertex array,
// is not empty and every coordinate is finite.
struct VertexRangeBounds {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {0.0f, 0.0f, 0.0f};
    bool valid = false;
};

// The memory figures of the clearance and the visibility index count 36 bytes.
static_assert(sizeof(VertexRangeBounds) == 36);

} // namespace Vantrel3D
