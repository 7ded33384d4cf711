#pragma once

// The runtime globe camera: an orbit target on the unit sphere (radius
// 6,378,137 m), the eye's distance from it, pitch, heading, an extra radial
// lift of the eye and the target's height. Eight doubles in this order.

#include "globe/tiles/Vec3.h"

namespace Vantrel3D::GlobeRuntime {

struct SurfaceCamera {
    Vec3 target;              // unit direction to the orbit target
    double distance = 0.0;    // eye to target, sphere radii
    double pitch = 0.0;       // radians, 0 looks straight down
    double heading = 0.0;     // radians, 0 puts north up
    double clearance = 0.0;   // extra radial lift of the eye, sphere radii
    double targetHeight = 0.0; // metres above the sphere
};

} // namespace Vantrel3D::GlobeRuntime
