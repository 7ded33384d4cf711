#pragma once

namespace Vantrel3D {

// Three doubles; ECEF metres, ENU metres (x east, y north, z up) or render
// coordinates, as the operation that takes or returns it says.
struct Vec3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

} // namespace Vantrel3D
