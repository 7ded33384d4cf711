#pragma once

// Geographic bounds of a requested Web Mercator tile, in radians, as the
// renderer computes them. Runtime record and the prototype's twin.

namespace Vantrel3D::GlobeRuntime {

struct LonLatRect {
    double west = 0.0;
    double east = 0.0;
    double south = 0.0;
    double north = 0.0;
};

} // namespace Vantrel3D::GlobeRuntime

struct LonLatRect {
    double west = 0.0;
    double east = 0.0;
    double south = 0.0;
    double north = 0.0;
};
