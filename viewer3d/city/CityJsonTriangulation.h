#pragma once

#include "viewer3d/city/CityJsonSurface.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Triangles over the document's vertices, each wound like the exterior ring,
// and the surface area (exterior minus holes) in squared document units.
struct CityJsonTriangulation {
    CityJsonSurface surface;
    std::vector<std::array<std::uint64_t, 3>> triangles;
    double area = 0.0;
};

} // namespace Vantrel3D
