#pragma once

#include <cstdint>

namespace Vantrel3D {

// Node of a bounding-volume hierarchy over VertexRangeBounds records. first
// and count come from the first record of the node's range; -1 children mark
// a leaf.
struct BoundsNode {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {0.0f, 0.0f, 0.0f};
    bool valid = false;
    std::int32_t left = -1;
    std::int32_t right = -1;
};

static_assert(sizeof(BoundsNode) == 44);

} // namespace Vantrel3D
