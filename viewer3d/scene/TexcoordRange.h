#pragma once

#include <cstdint>

namespace Vantrel3D {

// Texture-coordinate extent of a group of at most 192 vertices. first is a
// global vertex index: vertices first, then LOD vertices. The second extent
// also takes an LOD vertex's morph texture coordinates.
struct TexcoordRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    double minU = 1e300;
    double minV = 1e300;
    double maxU = -1e300;
    double maxV = -1e300;
    bool texcoordValid = true;
    double allMinU = 1e300;
    double allMinV = 1e300;
    double allMaxU = -1e300;
    double allMaxV = -1e300;
    bool allValid = true;
};

static_assert(sizeof(TexcoordRange) == 96);

} // namespace Vantrel3D
