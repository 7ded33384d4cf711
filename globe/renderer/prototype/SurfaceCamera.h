#pragma once

// The prototype globe window's camera: target direction on the unit sphere
// (x towards longitude 0, z through the north pole), eye distance in sphere
// radii, pitch and heading in radians.

#include <array>

struct SurfaceCamera {
    std::array<double, 3> target{1.0, 0.0, 0.0};
    double distance = 2.5;
    double pitch = 0.0;
    double heading = 0.0;
};
