#pragma once

// Kept free of everything but the standard library: the 3D library reads
// globe meshes built on it without linking the globe.

namespace Vantrel3D::GlobeRuntime {

// A point or direction in globe units (sphere radii of 6,378,137 m), origin at
// the centre, x towards longitude 0 on the equator, z through the north pole.
struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

} // namespace Vantrel3D::GlobeRuntime
