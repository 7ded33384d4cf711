#pragma once

#include <cstdint>

namespace Vantrel3D {

// Extrusion height of a building feature and where it came from:
// source 0 the "height" attribute, 1 "building:levels", 2 the default height.
struct BuildingHeight {
    double metres = 0.0;
    std::int32_t source = 0;
};

} // namespace Vantrel3D
